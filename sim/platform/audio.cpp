// sceAudio: the audio channels, served by the simulated audio device.
#include <string>

#include "platform/services.h"
#include "sim/errors.h"
#include "sim/platform/serve.h"

using sim::Board;
using sim::TraceValue;

extern "C" {

int32_t sceAudioChReserve(int32_t channel, int32_t sample_count, int32_t format) {
  return static_cast<int32_t>(SERVE(
      [&] {
        return std::vector<TraceValue>{channel, sample_count, format};
      },
      [&](Board& board) { return board.audio().reserve(channel, sample_count, format); }));
}

int32_t sceAudioOutputPannedBlocking(int32_t channel, int32_t left_volume, int32_t right_volume,
                                     void* block) {
  return static_cast<int32_t>(SERVE(
      [&] {
        return std::vector<TraceValue>{channel, left_volume, right_volume,
                                       Board::current().loader().describe_address(block)};
      },
      [&](Board& board) -> int32_t {
        if (!board.caller_may_pass(block, 1)) return sim::ERROR_ILLEGAL_ADDRESS;
        sim::Kernel& k = board.kernel();
        const sim::OutputResult r =
            board.audio().output_panned(channel, left_volume, right_volume, block, k.now());
        if (r.result >= 0 && r.waits) {
          k.block_current_until(r.start_sample * sim::TICKS_PER_SAMPLE, sim::WaitKind::AUDIO);
        }
        if (r.watch != 0) {
          // The hardware reads the block until it has played out; a write
          // before then would be heard on the console. This check runs
          // before the caller, woken at the same instant, can run again.
          k.at(r.end_sample * sim::TICKS_PER_SAMPLE, [&board, channel, watch = r.watch, block] {
            if (!board.audio().block_untouched(channel, watch)) {
              board.kernel().fault("the audio block at " + board.loader().describe_address(block) +
                               " was written while channel " + std::to_string(channel) +
                               " played it");
            }
          });
        }
        return r.result;
      }));
}

int32_t sceAudioChRelease(int32_t channel) {
  return static_cast<int32_t>(SERVE(
      [&] { return std::vector<TraceValue>{channel}; },
      [&](Board& board) { return board.audio().release(channel); }));
}

}  // extern "C"
