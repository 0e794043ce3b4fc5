#include "core/module.h"
#include "platform/console.h"

int control_thread_main(uint32_t, void*) {
  for (;;) sceKernelSleepThread();
}
