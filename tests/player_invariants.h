// The rules the player state keeps wherever another thread may look at it
// (between two console calls), and the checks that nothing was written
// outside the module's own record. The fault matrix and the fuzz targets
// run them after every step; they report rather than assert, so that each
// caller can fail in its own way.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/player_state.h"
#include "sim/board.h"

namespace test {

namespace detail {

inline bool is_flag(int32_t v) { return v == 0 || v == 1; }

// Bytes up to the NUL, or -1 when the field holds none.
inline int terminated_length(const char* field, int size) {
  const void* nul = std::memchr(field, '\0', static_cast<size_t>(size));
  return nul == nullptr ? -1 : static_cast<int>(static_cast<const char*>(nul) - field);
}

inline bool ends_in_mp3(const char* name, int length) {
  if (length < 4) return false;
  const char* tail = name + length - 4;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return tail[0] == '.' && lower(tail[1]) == 'm' && lower(tail[2]) == 'p' && tail[3] == '3';
}

template <class T>
bool within(const T* p, const void* begin, const void* end) {
  const auto* b = static_cast<const unsigned char*>(begin);
  const auto* e = static_cast<const unsigned char*>(end);
  const auto* q = reinterpret_cast<const unsigned char*>(p);
  return q >= b && q <= e;
}

}  // namespace detail

inline std::string check_output_and_decoder(const PlayerState& p);

// Empty when every rule holds; otherwise the first rule broken.
inline std::string broken_invariant(const PlayerState& p) {
  using detail::is_flag;
  struct Flag {
    const char* name;
    int32_t value;
  } flags[] = {
      {"running", p.running},           {"active", p.active},
      {"playing", p.playing},           {"open_request", p.open_request},
      {"seek_pending", p.seek_pending},
      {"repeat", p.repeat},             {"random_mode", p.random_mode},
      {"file_released", p.file_released}, {"channel_reserved", p.channel_reserved},
      {"stop_request", p.stop_request},   {"wake_request", p.wake_request},
      {"request_made", p.request_made},
  };
  for (const Flag& f : flags) {
    if (!is_flag(f.value)) return std::string(f.name) + " = " + std::to_string(f.value);
  }
  // A skip names a track the player has started, or none.
  if (p.track_serial < 0 || p.skip_request < 0 || p.skip_request > p.track_serial) {
    return "skip_request " + std::to_string(p.skip_request) + " of track " +
           std::to_string(p.track_serial);
  }
  if (p.teardown_road < TEARDOWN_NONE || p.teardown_road > TEARDOWN_SYSTEM) return "teardown_road";

  if (detail::terminated_length(p.track_path, PATH_SIZE) < 0) return "track_path unterminated";
  if (detail::terminated_length(p.folder_path, PATH_SIZE) < 0) return "folder_path unterminated";

  if (p.track_count < 0 || p.track_count > MAX_TRACKS) {
    return "track_count = " + std::to_string(p.track_count);
  }
  for (int i = 0; i < p.track_count; ++i) {
    const int length = detail::terminated_length(p.track_names[i], TRACK_NAME_SIZE);
    if (length < 0) return "slot " + std::to_string(i) + " unterminated";
    if (!detail::ends_in_mp3(p.track_names[i], length)) {
      return "slot " + std::to_string(i) + " holds \"" + p.track_names[i] + "\"";
    }
  }

  // The shuffle history is the list's: single-file mode leaves it as it was.
  if (p.track_count == 0) return check_output_and_decoder(p);
  if (p.shuffle_count < 0 || p.shuffle_count > p.track_count) {
    return "shuffle_count = " + std::to_string(p.shuffle_count) + " of " +
           std::to_string(p.track_count);
  }
  std::vector<bool> seen(static_cast<size_t>(p.track_count), false);
  for (int i = 0; i < p.shuffle_count; ++i) {
    const int32_t e = p.shuffle_history[i];
    if (e < 0 || e >= p.track_count || seen[static_cast<size_t>(e)]) {
      return "shuffle_history[" + std::to_string(i) + "] = " + std::to_string(e);
    }
    seen[static_cast<size_t>(e)] = true;
  }
  for (int i = p.shuffle_count; i < p.track_count; ++i) {
    if (p.shuffle_history[i] != -1) {
      return "free shuffle_history[" + std::to_string(i) + "] = " +
             std::to_string(p.shuffle_history[i]);
    }
  }

  return check_output_and_decoder(p);
}

inline std::string check_output_and_decoder(const PlayerState& p) {
  if (p.pcm_half != 0 && p.pcm_half != 1) return "pcm_half = " + std::to_string(p.pcm_half);
  if (p.pcm_end != (p.pcm_half + 1) * PCM_HALF_BYTES) return "pcm_end";
  if (p.pcm_cursor < p.pcm_half * PCM_HALF_BYTES || p.pcm_cursor > p.pcm_end ||
      p.pcm_cursor % PCM_FRAME_BYTES != 0) {
    return "pcm_cursor = " + std::to_string(p.pcm_cursor);
  }

  if (p.channel_reserved != 0 && (p.audio_channel < 0 || p.audio_channel > 7)) {
    return "audio_channel = " + std::to_string(p.audio_channel);
  }

  // The decoder reads only the module's own buffers.
  const unsigned char* in_begin = p.input_buffer;
  const unsigned char* in_end = p.input_buffer + sizeof p.input_buffer;
  if (p.stream.buffer != nullptr) {
    if (p.stream.buffer != in_begin) return "stream.buffer outside input_buffer";
    if (!detail::within(p.stream.bufend, in_begin, in_end) || p.stream.bufend < p.stream.buffer) {
      return "stream.bufend outside input_buffer";
    }
    if (p.stream.next_frame != nullptr &&
        (p.stream.next_frame < p.stream.buffer || p.stream.next_frame > p.stream.bufend)) {
      return "stream.next_frame outside the buffer handed over";
    }
  }
  if (p.stream.main_data != nullptr && p.stream.main_data != &p.main_data) {
    return "stream.main_data is not the module's";
  }
  if (p.frame.overlap != nullptr && p.frame.overlap != &p.overlap) {
    return "frame.overlap is not the module's";
  }
  return {};
}

// True while a card call may hold a descriptor its caller has not stored
// yet: a call takes effect when it is made and returns when the card is
// done, and the caller stores the result only once it runs again. So: some
// thread waits inside a card call, or a thread's last console call was one
// (it returned, and the thread has not got the CPU back since).
inline bool card_call_in_flight(sim::Board& board) {
  std::vector<std::string> unseen;
  for (const sim::Thread* t : board.kernel().live_threads()) {
    if (t->state == sim::ThreadState::WAITING && t->wait == sim::WaitKind::CARD) return true;
    unseen.push_back(t->name);
  }
  const std::vector<sim::TraceRecord>& records = board.trace().records();
  for (auto r = records.rbegin(); r != records.rend() && !unseen.empty(); ++r) {
    if (r->kind != sim::TraceRecord::CALL) continue;
    const auto thread = std::find(unseen.begin(), unseen.end(), r->thread);
    if (thread == unseen.end()) continue;
    if (r->name.rfind("sceIo", 0) == 0) return true;
    unseen.erase(thread);
  }
  return false;
}

// The module's data section outside g_player: nothing may ever change it.
class OutsideRecord {
 public:
  OutsideRecord() { bytes_ = take(); }
  bool unchanged() const { return take() == bytes_; }

 private:
  static std::vector<unsigned char> take() {
    const sim::ModuleData data = sim::module_data();
    const unsigned char* begin = data.begin;
    const unsigned char* end = data.end;
    // Offsets from the section's start: a pointer formed past the record
    // itself would read, to the compiler, outside that object.
    const size_t record_at = static_cast<size_t>(reinterpret_cast<uintptr_t>(&g_player) -
                                                 reinterpret_cast<uintptr_t>(begin));
    std::vector<unsigned char> out(begin, begin + record_at);
    out.insert(out.end(), begin + record_at + sizeof g_player, end);
    return out;
  }
  std::vector<unsigned char> bytes_;
};

// Memory around a caller's buffers: a pattern that must survive every call.
class Fence {
 public:
  static constexpr unsigned char PATTERN = 0xE7;
  Fence(unsigned char* begin, size_t bytes) : begin_(begin), bytes_(bytes) {
    std::memset(begin, PATTERN, bytes);
  }
  bool intact() const {
    for (size_t i = 0; i < bytes_; ++i) {
      if (begin_[i] != PATTERN) return false;
    }
    return true;
  }

 private:
  unsigned char* begin_;
  size_t bytes_;
};

}  // namespace test
