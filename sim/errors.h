// Error results of the simulated console services. Every failure is a
// negative 32-bit word, as on the console; the values are the simulator's own.
#pragma once

#include <stdint.h>

namespace sim {

constexpr int32_t error_code(uint32_t code) { return static_cast<int32_t>(0x80020000u | code); }

// Kernel.
constexpr int32_t ERROR_UNKNOWN_THREAD = error_code(0x198);
constexpr int32_t ERROR_ILLEGAL_PRIORITY = error_code(0x196);
constexpr int32_t ERROR_ILLEGAL_STACK_SIZE = error_code(0x1a0);
constexpr int32_t ERROR_ILLEGAL_ARGUMENT = error_code(0x12f);
constexpr int32_t ERROR_NOT_DORMANT = error_code(0x1a4);
constexpr int32_t ERROR_DORMANT = error_code(0x1a5);
constexpr int32_t ERROR_NOT_SUSPENDED = error_code(0x1a6);
constexpr int32_t ERROR_ALREADY_SUSPENDED = error_code(0x1a7);
constexpr int32_t ERROR_ILLEGAL_THREAD = error_code(0x19f);  // e.g. terminating oneself
constexpr int32_t ERROR_NO_MEMORY = error_code(0x190);
constexpr int32_t ERROR_ILLEGAL_CONTEXT = error_code(0x064);  // call not allowed from here
constexpr int32_t ERROR_UNLOAD_FAILED = error_code(0x1b0);
constexpr int32_t ERROR_NO_SUCH_SERVICE = error_code(0x13a);  // the service is not there
constexpr int32_t ERROR_ILLEGAL_ADDRESS = error_code(0x0d3);  // kernel memory from a user caller

// File I/O.
constexpr int32_t ERROR_NOT_FOUND = error_code(0x1002);
constexpr int32_t ERROR_BAD_DESCRIPTOR = error_code(0x1009);
constexpr int32_t ERROR_TOO_MANY_OPEN = error_code(0x1018);
constexpr int32_t ERROR_NOT_A_FOLDER = error_code(0x1014);
constexpr int32_t ERROR_IS_A_FOLDER = error_code(0x1015);
constexpr int32_t ERROR_BAD_PATH = error_code(0x1016);   // outside the card, "..", bad device
constexpr int32_t ERROR_READ_ONLY = error_code(0x101e);
constexpr int32_t ERROR_NO_CARD = error_code(0x1013);
constexpr int32_t ERROR_IO = error_code(0x1005);
constexpr int32_t ERROR_BAD_SEEK = error_code(0x1010);

// Audio.
constexpr int32_t ERROR_AUDIO_CHANNEL = error_code(0x4001);        // bad channel number
constexpr int32_t ERROR_AUDIO_NOT_RESERVED = error_code(0x4002);
constexpr int32_t ERROR_AUDIO_NO_CHANNEL = error_code(0x4003);     // all taken
constexpr int32_t ERROR_AUDIO_CHANNEL_BUSY = error_code(0x4004);   // already reserved
constexpr int32_t ERROR_AUDIO_BAD_FORMAT = error_code(0x4005);
constexpr int32_t ERROR_AUDIO_BAD_SIZE = error_code(0x4006);
constexpr int32_t ERROR_AUDIO_BAD_VOLUME = error_code(0x4007);

// Display and controller.
constexpr int32_t ERROR_DISPLAY = error_code(0x5001);

}  // namespace sim
