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
        sim::Kernel& k = c.kernel();
        const sim::OutputResult r = c.audio().output_panned(
            channel, left_volume, right_volume, block, sim::sample_at_or_after(k.now()));
        if (r.result >= 0 && r.waits) {
          k.block_current_until(r.start_sample * sim::TICKS_PER_SAMPLE, sim::WaitKind::AUDIO);
        }
        if (r.watch != 0) {
          // The hardware reads the block until it has played out; a write
          // before then would be heard on the console. This check runs
          // before the caller, woken at the same instant, can run again.
          k.at(r.end_sample * sim::TICKS_PER_SAMPLE, [&c, channel, watch = r.watch, block] {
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
  return static_cast<int32_t>(serve("sceDisplayGetMode", sim::no_args, [&](Console& c) {
    return c.display().get_mode(mode, width, height);
  }));
}

int32_t sceDisplayGetFrameBuf(void** top, int32_t* buffer_width, int32_t* pixel_format,
                              int32_t sync) {
  return static_cast<int32_t>(serve(
      "sceDisplayGetFrameBuf", [&] { return std::vector<TraceValue>{sync}; },
      [&](Console& c) { return c.display().get_frame_buf(top, buffer_width, pixel_format, sync); }));
}

int32_t sceCtrlPeekBufferPositive(CtrlSample* sample, int32_t count) {
  return static_cast<int32_t>(serve(
      "sceCtrlPeekBufferPositive", [&] { return std::vector<TraceValue>{count}; },
      [&](Console& c) -> int32_t {
        if (sample == nullptr || count < 1) return sim::ERROR_ILLEGAL_ARGUMENT;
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

// The caller check: the simulator keeps each thread's mode, and user-mode
// threads keep what they pass in the console's user memory.
bool caller_is_user_mode(void) {
  if (!Console::exists()) return false;
  sim::Thread* t = Console::current().kernel().current();
  return t != nullptr && t->mode == sim::ThreadMode::USER;
}

bool user_memory_holds(const void* address, uint32_t size) {
  return Console::exists() && Console::current().in_user_memory(address, size);
}

}  // extern "C"
