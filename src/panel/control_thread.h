// The control thread's entry, "VORMAIN_Thread": the module's front panel.
#pragma once

#include <stdint.h>

int control_thread_main(uint32_t args, void* argp);
