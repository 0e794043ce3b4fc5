// Records and constants that cross the boundary between the module and the
// console, laid out as the console lays them out. Addresses inside these
// records are console addresses: 32-bit words, whatever the host's pointer
// size, so every record has the same size on the console and on a host.
#pragma once

#include <stdint.h>

// A console address kept in a record the console fills.
using ConsoleAddress = uint32_t;

// File I/O.
constexpr int32_t IO_READ_ONLY = 1;
constexpr int32_t IO_PERMISSIONS = 0777;
constexpr int32_t IO_SEEK_SET = 0;
constexpr int32_t IO_SEEK_CUR = 1;
constexpr int32_t IO_SEEK_END = 2;

constexpr uint32_t IO_ATTR_DIRECTORY = 0x10;
constexpr uint32_t IO_ATTR_FILE = 0x20;

struct IoDateTime {
  uint16_t year, month, day, hour, minute, second;
  uint32_t microsecond;
};

// The status part of a directory entry.
struct IoStatus {
  int32_t mode;
  uint32_t attributes;  // IO_ATTR_DIRECTORY marks a folder
  int64_t size;
  IoDateTime created;
  IoDateTime accessed;
  IoDateTime modified;
  uint32_t reserved[6];
};

constexpr int DIR_ENTRY_NAME_SIZE = 256;

struct DirEntry {
  IoStatus status;
  char name[DIR_ENTRY_NAME_SIZE];  // NUL-terminated
  ConsoleAddress private_data;     // always null on the memory card
  uint32_t spare;
};

// Thread manager.
constexpr int32_t THREAD_LIST_THREADS = 1;
constexpr int THREAD_NAME_SIZE = 32;

struct ThreadStatus {
  uint32_t size;  // set by the caller to sizeof(ThreadStatus)
  char name[THREAD_NAME_SIZE];
  uint32_t attributes;
  uint32_t state;
  ConsoleAddress entry;
  ConsoleAddress stack;
  int32_t stack_size;
  ConsoleAddress gp;
  int32_t initial_priority;
  int32_t current_priority;
  int32_t wait_type;
  int32_t wait_id;
  int32_t wakeup_count;
  int32_t exit_status;
  uint32_t run_clocks_low;
  uint32_t run_clocks_high;
  uint32_t interrupt_preempt_count;
  uint32_t thread_preempt_count;
  uint32_t release_count;
};

// Controller.
struct CtrlSample {
  uint32_t timestamp;
  uint32_t buttons;  // a set bit is a held button
  uint8_t analog_x;
  uint8_t analog_y;
  uint8_t reserved[6];
};

constexpr uint32_t BUTTON_SELECT = 0x000001;
constexpr uint32_t BUTTON_START = 0x000008;
constexpr uint32_t BUTTON_UP = 0x000010;
constexpr uint32_t BUTTON_RIGHT = 0x000020;
constexpr uint32_t BUTTON_DOWN = 0x000040;
constexpr uint32_t BUTTON_LEFT = 0x000080;
constexpr uint32_t BUTTON_L = 0x000100;
constexpr uint32_t BUTTON_R = 0x000200;
constexpr uint32_t BUTTON_TRIANGLE = 0x001000;
constexpr uint32_t BUTTON_CIRCLE = 0x002000;
constexpr uint32_t BUTTON_CROSS = 0x004000;
constexpr uint32_t BUTTON_SQUARE = 0x008000;
constexpr uint32_t BUTTON_NOTE = 0x800000;

// Audio.
constexpr int32_t AUDIO_CHANNEL_ANY = -1;
constexpr int32_t AUDIO_FORMAT_STEREO = 0;
constexpr int32_t AUDIO_VOLUME_MAX = 0x8000;

// Display.
constexpr int32_t PIXEL_FORMAT_8888 = 3;

static_assert(sizeof(IoStatus) == 88, "directory entry status part");
static_assert(sizeof(DirEntry) == 352, "directory entry");
static_assert(sizeof(ThreadStatus) == 104, "thread status record");
static_assert(sizeof(CtrlSample) == 16, "controller sample");
