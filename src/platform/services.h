// The console services VORNAX calls, declared by this project under the
// console's own names. On the console they are import stubs resolved by NID;
// on a host they are implemented by the simulator in sim/.
//
// The contract the module relies on (and the simulator keeps):
//
//  * Every result is a signed 32-bit word; a negative result is a failure.
//  * One CPU. A thread keeps it until it blocks in one of these calls or
//    readies a thread of better (lower) priority; equal priorities run in
//    the order they became ready. Shared fields therefore change only at
//    these calls, which is what lets the module work without locks.
//  * Wake-ups are counted. sceKernelWakeupThread on a thread that is not
//    sleeping adds one to its count, and each counted wake-up ends one later
//    sceKernelSleepThread at once. sceKernelCancelWakeupThread discards the
//    count and returns how many were discarded.
//  * sceKernelSuspendThread stops a thread wherever it is, inside a blocking
//    call included; sceKernelResumeThread continues it from there.
//    Suspending a suspended thread or resuming a running one fails.
//  * sceKernelTerminateDeleteThread ends a thread wherever it is; the
//    terminated thread runs no further instruction.
//  * sceAudioOutputPannedBlocking returns at once when the channel is idle;
//    otherwise it waits until the block being played has ended, and then
//    the new block starts. The block must stay untouched until the next
//    output call on the channel has returned. This wait is what paces the
//    player thread.
//  * sceKernelSelfStopUnloadModule runs module_stop in the calling thread,
//    ends that thread and unloads the module; it returns only on failure.
//
// Callers: the player thread (file I/O, sleep, audio), the control thread
// (delay, thread list and status, controller, display, power), the control
// library in any caller's thread (wake, suspend, resume, cancel, file I/O),
// and either teardown road (terminate, audio release, unload).
#pragma once

#include <stdint.h>

#include "platform/records.h"

extern "C" {

// Thread manager (ThreadManForKernel).
using ThreadEntry = int (*)(uint32_t args, void* argp);

int32_t sceKernelCreateThread(const char* name, ThreadEntry entry, int32_t initial_priority,
                              int32_t stack_size, uint32_t attributes, void* options);
int32_t sceKernelStartThread(int32_t thread_id, uint32_t args, void* argp);
int32_t sceKernelSleepThread(void);
int32_t sceKernelWakeupThread(int32_t thread_id);
int32_t sceKernelCancelWakeupThread(int32_t thread_id);
int32_t sceKernelSuspendThread(int32_t thread_id);
int32_t sceKernelResumeThread(int32_t thread_id);
int32_t sceKernelDelayThread(uint32_t microseconds);
int32_t sceKernelTerminateDeleteThread(int32_t thread_id);
int32_t sceKernelGetThreadmanIdList(int32_t list_type, int32_t* ids, int32_t capacity,
                                    int32_t* count);
int32_t sceKernelReferThreadStatus(int32_t thread_id, ThreadStatus* status);

// File and directory I/O (IoFileMgrForKernel).
int32_t sceIoOpen(const char* path, int32_t flags, int32_t permissions);
int32_t sceIoRead(int32_t fd, void* buffer, uint32_t count);
int64_t sceIoLseek(int32_t fd, int64_t offset, int32_t whence);
int32_t sceIoClose(int32_t fd);
int32_t sceIoDopen(const char* path);
int32_t sceIoDread(int32_t dd, DirEntry* entry);
int32_t sceIoDclose(int32_t dd);

// Module manager (ModuleMgrForKernel).
int32_t sceKernelSelfStopUnloadModule(int32_t exit_status, uint32_t args, void* argp);

// Time (UtilsForKernel): seconds, used only to seed shuffle.
int32_t sceKernelLibcTime(int32_t* out);

// Audio (sceAudio).
int32_t sceAudioChReserve(int32_t channel, int32_t sample_count, int32_t format);
int32_t sceAudioOutputPannedBlocking(int32_t channel, int32_t left_volume, int32_t right_volume,
                                     void* block);
int32_t sceAudioChRelease(int32_t channel);

// Display (sceDisplay_driver).
int32_t sceDisplayGetMode(int32_t* mode, int32_t* width, int32_t* height);
int32_t sceDisplayGetFrameBuf(void** top, int32_t* buffer_width, int32_t* pixel_format,
                              int32_t sync);

// Controller (sceCtrl_driver).
int32_t sceCtrlPeekBufferPositive(CtrlSample* sample, int32_t count);

// Power (scePower).
int32_t scePowerSetCpuClockFrequency(int32_t mhz);
int32_t scePowerSetBusClockFrequency(int32_t mhz);

}  // extern "C"
