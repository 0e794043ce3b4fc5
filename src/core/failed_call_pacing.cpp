/*
 * Paces a failed blocking call by delaying one audio block's time.
 */
#include "core/failed_call_pacing.h"

#include "platform/services.h"

// The delay counts as done for any result of zero or more.
bool wait_after_failed_call() { return sceKernelDelayThread(BLOCK_DURATION_US) >= 0; }
