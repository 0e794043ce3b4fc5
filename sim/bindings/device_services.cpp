// Audio, display, controller and power, served by the simulated devices.
#include <cstring>
#include <string>

#include "platform/caller.h"
#include "platform/console.h"
#include "sim/bindings/serve.h"
#include "sim/errors.h"

using sim::Console;
using sim::serve;
using sim::TraceValue;

extern "C" {

// Each service goes through serve with its name, a lambda that builds the traced arguments, and a
// lambda that does the work on the current console. The result is then narrowed back to a 32-bit
// status.
int32_t sceAudioChReserve(int32_t channel, int32_t sample_count, int32_t format) {
  return static_cast<int32_t>(serve(
      "sceAudioChReserve", [&] { return std::vector<TraceValue>{channel, sample_count, format}; },
      [&](Console& c) { return c.audio().reserve(channel, sample_count, format); }));
}

int32_t sceAudioOutputPannedBlocking(int32_t channel, int32_t left_volume, int32_t right_volume,
                                     void* block) {
  return static_cast<int32_t>(serve(
      "sceAudioOutputPannedBlocking",
      [&] {
        return std::vector<TraceValue>{channel, left_volume, right_volume,
                                       Console::current().describe_address(block)};
      },
      [&](Console& c) -> int32_t {
        // Only the block's first byte is checked against user memory here.
        if (!c.caller_may_pass(block, 1)) return sim::ERROR_ILLEGAL_ADDRESS;
        sim::Kernel& k = c.kernel();
        const sim::OutputResult r = c.audio().output_panned(
            channel, left_volume, right_volume, block, sim::sample_at_or_after(k.now()));
        // A blocking output that has to wait parks the caller until the block's start sample,
        // converted to ticks.
        if (r.result >= 0 && r.waits) {
          k.block_current_until(r.start_sample * sim::TICKS_PER_SAMPLE, sim::WaitKind::AUDIO);
        }
        // A nonzero watch asks for the block to be checked once it has played. The check is
        // scheduled at the block's end sample, in ticks.
        if (r.watch != 0) {
          // The hardware reads the block until it has played out; a write
          // before then would be heard on the console. This check runs
          // before the caller, woken at the same instant, can run again.
          k.at(r.end_sample * sim::TICKS_PER_SAMPLE, [&c, channel, watch = r.watch, block] {
            // A changed block is recorded as a module fault rather than returned, since the call
            // that passed it finished long before.
            if (!c.audio().block_untouched(channel, watch)) {
              c.kernel().fault("the audio block at " + c.describe_address(block) +
                               " was written while channel " + std::to_string(channel) +
                               " played it");
            }
          });
        }
        return r.result;
      }));
}

int32_t sceAudioChRelease(int32_t channel) {
  return static_cast<int32_t>(serve(
      "sceAudioChRelease", [&] { return std::vector<TraceValue>{channel}; },
      [&](Console& c) { return c.audio().release(channel); }));
}

int32_t sceDisplayGetMode(int32_t* mode, int32_t* width, int32_t* height) {
  // All three out pointers must be passable before the display writes any of them.
  return static_cast<int32_t>(serve("sceDisplayGetMode", sim::no_args, [&](Console& c) {
    if (!c.caller_may_pass(mode, sizeof *mode) || !c.caller_may_pass(width, sizeof *width) ||
        !c.caller_may_pass(height, sizeof *height)) {
      return sim::ERROR_ILLEGAL_ADDRESS;
    }
    return c.display().get_mode(mode, width, height);
  }));
}

int32_t sceDisplayGetFrameBuf(void** top, int32_t* buffer_width, int32_t* pixel_format,
                              int32_t sync) {
  return static_cast<int32_t>(serve(
      "sceDisplayGetFrameBuf", [&] { return std::vector<TraceValue>{sync}; },
      [&](Console& c) -> int32_t {
        // Only sync is traced, because the three pointers are outputs that are checked before the
        // display fills them.
        if (!c.caller_may_pass(top, sizeof *top) ||
            !c.caller_may_pass(buffer_width, sizeof *buffer_width) ||
            !c.caller_may_pass(pixel_format, sizeof *pixel_format)) {
          return sim::ERROR_ILLEGAL_ADDRESS;
        }
        return c.display().get_frame_buf(top, buffer_width, pixel_format, sync);
      }));
}

int32_t sceCtrlPeekBufferPositive(CtrlSample* sample, int32_t count) {
  return static_cast<int32_t>(serve(
      "sceCtrlPeekBufferPositive", [&] { return std::vector<TraceValue>{count}; },
      [&](Console& c) -> int32_t {
        // A null pointer and a non-positive count are rejected before the size is computed, so the
        // cast to size_t never sees a negative count.
        if (sample == nullptr || count < 1) return sim::ERROR_ILLEGAL_ARGUMENT;
        if (!c.caller_may_pass(sample, static_cast<size_t>(count) * sizeof *sample)) {
          return sim::ERROR_ILLEGAL_ADDRESS;
        }
        // Every requested sample gets the same snapshot: the current time in microseconds
        // truncated to 32 bits, and the buttons held now.
        for (int32_t i = 0; i < count; ++i) {
          std::memset(&sample[i], 0, sizeof sample[i]);
          sample[i].timestamp = static_cast<uint32_t>(sim::to_microseconds(c.now()));
          sample[i].buttons = c.buttons();
          sample[i].analog_x = sample[i].analog_y = 128;  // sticks centred
        }
        return count;
      }));
}

int32_t scePowerSetCpuClockFrequency(int32_t mhz) {
  return static_cast<int32_t>(serve(
      "scePowerSetCpuClockFrequency", [&] { return std::vector<TraceValue>{mhz}; },
      [&](Console& c) { return c.power_cpu(mhz); }));
}

int32_t scePowerSetBusClockFrequency(int32_t mhz) {
  return static_cast<int32_t>(serve(
      "scePowerSetBusClockFrequency", [&] { return std::vector<TraceValue>{mhz}; },
      [&](Console& c) { return c.power_bus(mhz); }));
}

// The caller's mode: the simulator keeps $k1 for each thread, and user-mode
// threads keep what they pass in the console's user memory.
static_assert(sim::K1_USER_CALL == CALLER_FROM_USER, "one bit marks a call from user mode");

// Clears the calling thread's $k1 and returns its old value. A service can then run in kernel
// mode, and restore_caller_mode can put the mode back afterwards.
CallerMode enter_kernel_mode(void) {
  sim::Thread* t = Console::exists() ? Console::current().kernel().current() : nullptr;
  if (t == nullptr) return 0;  // module code called straight from the host
  const CallerMode caller = t->k1;
  t->k1 = 0;
  return caller;
}

// With no console or no current thread, there is nothing to restore.
void restore_caller_mode(CallerMode caller) {
  sim::Thread* t = Console::exists() ? Console::current().kernel().current() : nullptr;
  if (t != nullptr) t->k1 = caller;
}

// A kernel caller may pass any pointer. A user caller may pass only memory inside the console's
// user memory, and nothing at all when no console exists.
bool caller_may_pass(CallerMode caller, const void* address, uint32_t size) {
  if (!caller_is_user_mode(caller)) return true;
  return Console::exists() && Console::current().in_user_memory(address, size);
}

}  // extern "C"
