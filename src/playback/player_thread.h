// The player thread's entry, "VORNAX_Thread": reads, decodes and plays.
#pragma once

#include <stdint.h>

int player_thread_main(uint32_t args, void* argp);
