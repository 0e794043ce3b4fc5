// The console-CPU harness: the console build's own objects (libmad as the
// image builds it, the module's player thread and PCM output, compiled with
// the image's flags) in a bare program for Linux on 32-bit MIPS, so that
// qemu-mipsel with the counting plugin (insn_count.c) counts the
// instructions the console's CPU would run. The console services the player
// thread calls are answered here: the file from memory (its head read, the
// seek to its end for the trailing tags and back, the refills), the audio
// block taken (and hashed with --hash) without waiting.
//
//   vornax_cpu_harness pipeline|bare|decode|convert FILE [--hash] [--pcm OUT]
//   vornax_cpu_harness converter|source RATE CHANNELS [--hash] [--pcm OUT]
//
// `pipeline` runs player_thread_main on one file to its end; `bare` runs the
// floor: libmad and the same sample conversion in a plain loop; `decode` is
// that loop without the conversion (libmad alone), and `convert` the loop
// with the module's rate converter in place of the conversion, so that
// convert less decode is the converter's cost on a file at another rate
// (at 44.1 kHz `convert` is `bare`: such streams pass unconverted).
// `converter` feeds the converter 10 s of made-up frames at a rate (1152
// samples at MPEG-1's rates, 576 below, one or two channels of noise) as the
// player does, and `source` makes the same frames and drops them: their
// difference is the converter alone, with no decoder around it. Prints
// one JSON line: frames, samples, blocks, sample rate, and the blocks' hash
// (FNV-1a 64 over the played bytes, as the host bench computes it); --pcm
// also writes the played blocks to OUT.
//
// No C library: Linux is reached by its system calls, which run no guest
// instruction and so add nothing to the count.
#include <mad.h>
#include <stddef.h>
#include <stdint.h>

#include "core/module.h"
#include "core/player_state.h"
#include "platform/services.h"
#include "playback/pcm_output.h"
#include "playback/rate_converter.h"

namespace {

// --- Linux system calls (o32 numbering) -------------------------------------
constexpr int32_t SYS_EXIT_GROUP = 4246;
constexpr int32_t SYS_READ = 4003;
constexpr int32_t SYS_WRITE = 4004;
constexpr int32_t SYS_OPEN = 4005;
constexpr int32_t SYS_CLOSE = 4006;
constexpr int32_t O_WRONLY_CREAT_TRUNC = 0x0001 | 0x0100 | 0x0200;  // MIPS values

int32_t linux_call(int32_t number, int32_t a, int32_t b, int32_t c) {
  register int32_t v0 asm("$2") = number;
  register int32_t a0 asm("$4") = a;
  register int32_t a1 asm("$5") = b;
  register int32_t a2 asm("$6") = c;
  register int32_t a3 asm("$7");
  asm volatile("syscall"
               : "+r"(v0), "=r"(a3), "+r"(a0), "+r"(a1), "+r"(a2)
               :
               : "memory", "$1", "$3", "$8", "$9", "$10", "$11", "$12", "$13", "$14", "$15",
                 "$24", "$25", "hi", "lo");
  return a3 != 0 ? -v0 : v0;
}

[[noreturn]] void exit_now(int32_t status) {
  for (;;) linux_call(SYS_EXIT_GROUP, status, 0, 0);
}

// --- Output -------------------------------------------------------------------
char g_line[512];
int g_line_length = 0;

void put(const char* text) {
  while (*text != '\0' && g_line_length < static_cast<int>(sizeof g_line) - 1) g_line[g_line_length++] = *text++;
}

void put_unsigned(uint64_t value, int base, int digits) {
  char reversed[24];
  int n = 0;
  do {
    reversed[n++] = "0123456789abcdef"[value % static_cast<uint64_t>(base)];
    value /= static_cast<uint64_t>(base);
  } while (value != 0 || n < digits);
  char text[25];
  for (int i = 0; i < n; ++i) text[i] = reversed[n - 1 - i];
  text[n] = '\0';
  put(text);
}

void flush_line() {
  put("\n");
  linux_call(SYS_WRITE, 1, reinterpret_cast<int32_t>(g_line), g_line_length);
  g_line_length = 0;
}

[[noreturn]] void fail(const char* why) {
  put("vornax_cpu_harness: ");
  put(why);
  flush_line();
  exit_now(2);
}

// --- The file, in memory --------------------------------------------------------
constexpr uint32_t MAX_FILE = 8u << 20;
unsigned char g_file[MAX_FILE];
uint32_t g_file_size = 0;
uint32_t g_file_at = 0;
constexpr int32_t FILE_HANDLE = 3;

void load_file(const char* path) {
  const int32_t fd = linux_call(SYS_OPEN, reinterpret_cast<int32_t>(path), 0, 0);
  if (fd < 0) fail("cannot open the file");
  for (;;) {
    const int32_t got = linux_call(SYS_READ, fd, reinterpret_cast<int32_t>(g_file + g_file_size),
                                   static_cast<int32_t>(MAX_FILE - g_file_size));
    if (got < 0) fail("cannot read the file");
    if (got == 0) break;
    g_file_size += static_cast<uint32_t>(got);
    if (g_file_size == MAX_FILE) fail("file larger than 8 MiB");
  }
  linux_call(SYS_CLOSE, fd, 0, 0);
}

// --- What was played ------------------------------------------------------------
bool g_hash_blocks = false;
int32_t g_pcm_out = -1;
uint64_t g_hash = 14695981039346656037ull;
int64_t g_blocks = 0;

void take_block(const unsigned char* block) {
  ++g_blocks;
  if (g_pcm_out >= 0) linux_call(SYS_WRITE, g_pcm_out, reinterpret_cast<int32_t>(block), PCM_HALF_BYTES);
  if (!g_hash_blocks) return;
  for (int i = 0; i < PCM_HALF_BYTES; ++i) g_hash = (g_hash ^ block[i]) * 1099511628211ull;
}

// The player thread's stack: painted below the harness's frame before the
// thread runs, and the deepest word changed is found when it reports.
constexpr uint32_t STACK_PAINT = 0xA5A5A5A5u;
constexpr uint32_t PAINTED_WORDS = 64 * 1024 / 4;
uint32_t* g_stack_top = nullptr;  // the stack pointer when the thread started

uint32_t stack_used() {
  if (g_stack_top == nullptr) return 0;
  const uint32_t* deepest = g_stack_top - PAINTED_WORDS;
  while (deepest < g_stack_top && *deepest == STACK_PAINT) ++deepest;
  return static_cast<uint32_t>(g_stack_top - deepest) * 4;
}

int64_t g_frames = 0;
int64_t g_samples = 0;
int32_t g_sample_rate = 0;
int g_sleeps = 0;
// What runs: the module's player thread, or one of the plain loops.
enum class Mode { pipeline, bare, decode, convert, converter, source };
Mode g_mode = Mode::pipeline;
bool g_bare = false;  // one of the plain loops

[[noreturn]] void report() {
  if (!g_bare) g_sample_rate = static_cast<int32_t>(g_player.synth.pcm.samplerate);
  put("{\"program\": \"");
  put(g_mode == Mode::pipeline    ? "pipeline"
      : g_mode == Mode::bare      ? "bare"
      : g_mode == Mode::decode    ? "decode"
      : g_mode == Mode::convert   ? "convert"
      : g_mode == Mode::converter ? "converter"
                                  : "source");
  put("\", \"frames\": ");
  put_unsigned(static_cast<uint64_t>(g_frames), 10, 1);
  put(", \"samples\": ");
  put_unsigned(static_cast<uint64_t>(g_samples), 10, 1);
  put(", \"blocks\": ");
  put_unsigned(static_cast<uint64_t>(g_blocks), 10, 1);
  put(", \"sample_rate\": ");
  put_unsigned(static_cast<uint64_t>(g_sample_rate), 10, 1);
  put(", \"stack_bytes\": ");
  put_unsigned(stack_used(), 10, 1);
  put(", \"hash\": \"");
  put_unsigned(g_hash, 16, 16);
  put("\"}");
  flush_line();
  exit_now(0);
}

// --- The floor: libmad and the conversion in a plain loop -------------------------

// The module's conversion (scale_sample), inline as the module's own loop has it.
inline int32_t scale(mad_fixed_t sample) {
  if (sample > 0x0FFFFFFF) return 32767;
  if (sample <= -0x10000000) return -32767;
  return sample >> 13;
}

constexpr int32_t REFILL_BYTES = 8192;
unsigned char g_input[REFILL_BYTES + MAD_BUFFER_GUARD];
alignas(64) uint32_t g_pcm[2 * PCM_BLOCK_FRAMES];
// Lent to libmad, as the module lends its own: the console build has no heap.
unsigned char g_main_data[MAD_BUFFER_MDLEN];
mad_fixed_t g_overlap[2][32][18];
RateConverter g_converter;  // `convert` only

// Hands every finished half of the double buffer to the output.
struct Blocks {
  int half = 0;
  uint32_t* cursor = g_pcm;
  uint32_t* end = g_pcm + PCM_BLOCK_FRAMES;

  void advance(unsigned count) {
    cursor += count;
    if (cursor != end) return;
    take_block(reinterpret_cast<const unsigned char*>(g_pcm + half * PCM_BLOCK_FRAMES));
    half ^= 1;
    cursor = g_pcm + half * PCM_BLOCK_FRAMES;
    end = cursor + PCM_BLOCK_FRAMES;
  }

  // The end of the file, as the module plays it out: a part-filled half is
  // padded with silence and played.
  void play_out() {
    if (cursor == g_pcm + half * PCM_BLOCK_FRAMES) return;
    const auto rest = static_cast<unsigned>(end - cursor);
    __builtin_memset(cursor, 0, rest * sizeof *cursor);
    advance(rest);
  }

  // Everything the converter has ready, as the player pulls it.
  void pull_converted() {
    for (;;) {
      const int32_t room = static_cast<int32_t>(end - cursor);
      const int32_t made = rate_converter_pull(g_converter, cursor, room);
      advance(static_cast<unsigned>(made));
      if (made < room) return;
    }
  }
};

// One synthesised frame through the converter (started at the stream's
// rate on its first frame; a 44.1 kHz stream takes the plain conversion).
bool convert_frame(Blocks& blocks, const mad_pcm& pcm) {
  const auto rate = static_cast<int32_t>(pcm.samplerate);
  if (!rate_needs_conversion(rate)) return false;
  if (g_converter.input_rate != rate) {
    if (g_converter.input_rate != 0) {
      rate_converter_flush(g_converter);
      blocks.pull_converted();
    }
    rate_converter_start(g_converter, rate);
  }
  const bool mono = pcm.channels == 1;
  const auto count = static_cast<int32_t>(pcm.length);
  for (int32_t taken = 0; taken < count;) {
    taken += rate_converter_push(g_converter, pcm.samples[0] + taken, mono ? nullptr : pcm.samples[1] + taken,
                                 count - taken);
    blocks.pull_converted();
  }
  return true;
}

void bare_loop() {
  mad_stream stream;
  mad_frame frame;
  mad_synth synth;
  mad_stream_init(&stream);
  mad_frame_init(&frame);
  mad_synth_init(&synth);
  stream.main_data = &g_main_data;
  frame.overlap = &g_overlap;
  uint32_t position = 0;
  Blocks blocks;
  for (;;) {
    uint32_t leftover = 0;
    if (stream.next_frame != nullptr) {
      leftover = static_cast<uint32_t>(stream.bufend - stream.next_frame);
      if (leftover >= REFILL_BYTES) leftover = 0;
      __builtin_memmove(g_input, stream.next_frame, leftover);
    }
    uint32_t count = REFILL_BYTES - leftover;
    if (count > g_file_size - position) count = g_file_size - position;
    __builtin_memcpy(g_input + leftover, g_file + position, count);
    position += count;
    uint32_t length = leftover + count;
    const bool last = position == g_file_size;
    if (last) {
      __builtin_memset(g_input + length, 0, MAD_BUFFER_GUARD);
      length += MAD_BUFFER_GUARD;
    }
    mad_stream_buffer(&stream, g_input, length);
    for (;;) {
      if (mad_frame_decode(&frame, &stream) == 0) {
        mad_synth_frame(&synth, &frame);
        const bool mono = frame.header.mode == MAD_MODE_SINGLE_CHANNEL;
        const mad_fixed_t* left = synth.pcm.samples[0];
        const mad_fixed_t* right = synth.pcm.samples[1];
        const unsigned n = synth.pcm.length;
        unsigned i = g_mode == Mode::decode ? n : 0;
        if (g_mode == Mode::convert && convert_frame(blocks, synth.pcm)) i = n;
        while (i < n) {
          const unsigned room = static_cast<unsigned>(blocks.end - blocks.cursor);
          const unsigned run = room < n - i ? room : n - i;
          uint32_t* cursor = blocks.cursor;
          if (mono) {
            for (unsigned k = 0; k < run; ++k) {
              const uint32_t side = static_cast<uint16_t>(scale(left[i + k]));
              cursor[k] = side | side << 16;
            }
          } else {
            for (unsigned k = 0; k < run; ++k) {
              cursor[k] = static_cast<uint16_t>(scale(left[i + k])) |
                          static_cast<uint32_t>(static_cast<uint16_t>(scale(right[i + k]))) << 16;
            }
          }
          i += run;
          blocks.advance(run);
        }
        ++g_frames;
        g_samples += n;
        g_sample_rate = static_cast<int32_t>(synth.pcm.samplerate);
      } else if (!MAD_RECOVERABLE(stream.error)) {
        break;
      }
    }
    if (stream.error != MAD_ERROR_BUFLEN || last) break;
  }
  if (g_converter.input_rate != 0) {
    rate_converter_flush(g_converter);
    blocks.pull_converted();
  }
  blocks.play_out();
}

// --- The converter alone: made-up frames -----------------------------------------
constexpr int32_t SYNTHETIC_SECONDS = 10;
mad_pcm g_synthetic;

void synthetic_loop(int32_t rate, int32_t channels) {
  Blocks blocks;
  g_synthetic.samplerate = static_cast<unsigned>(rate);
  g_synthetic.channels = static_cast<unsigned short>(channels);
  g_synthetic.length = rate >= 32000 ? 1152 : 576;
  const int32_t frames = SYNTHETIC_SECONDS * rate / g_synthetic.length;
  uint32_t noise = 1;
  for (int32_t f = 0; f < frames; ++f) {
    for (int32_t side = 0; side < channels; ++side) {
      for (unsigned i = 0; i < g_synthetic.length; ++i) {
        noise = noise * 1664525u + 1013904223u;
        g_synthetic.samples[side][i] = static_cast<int32_t>(noise) >> 4;  // within +-0.5
      }
    }
    if (g_mode == Mode::converter) convert_frame(blocks, g_synthetic);
    ++g_frames;
    g_samples += g_synthetic.length;
  }
  g_sample_rate = rate;
  if (g_converter.input_rate != 0) {
    rate_converter_flush(g_converter);
    blocks.pull_converted();
  }
}

int32_t parse_number(const char* text) {
  int32_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) value = value * 10 + (*text - '0');
  if (*text != '\0') fail("not a number");
  return value;
}

bool same(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) ++a, ++b;
  return *a == *b;
}

}  // namespace

// --- The console services the player thread calls -------------------------------
extern "C" {

int32_t sceKernelLibcTime(int32_t* out) {
  if (out != nullptr) *out = 0;
  return 0;
}

// The first sleep is the thread's wait for its first request, which is
// already made; the second is the thread going idle after the file.
int32_t sceKernelSleepThread(void) {
  if (++g_sleeps > 1) report();
  return 0;
}

int32_t sceKernelDelayThread(uint32_t) { return 0; }
int32_t sceAudioChReserve(int32_t, int32_t, int32_t) { return 0; }
int32_t sceAudioChRelease(int32_t) { return 0; }

int32_t sceAudioOutputPannedBlocking(int32_t, int32_t, int32_t, void* block) {
  take_block(static_cast<const unsigned char*>(block));
  g_samples += PCM_BLOCK_FRAMES;
  return 0;
}

int32_t sceIoOpen(const char*, int32_t, int32_t) {
  g_file_at = 0;
  return FILE_HANDLE;
}

int32_t sceIoRead(int32_t fd, void* buffer, uint32_t count) {
  if (fd != FILE_HANDLE) return -1;
  if (count > g_file_size - g_file_at) count = g_file_size - g_file_at;
  __builtin_memcpy(buffer, g_file + g_file_at, count);
  g_file_at += count;
  return static_cast<int32_t>(count);
}

int64_t sceIoLseek(int32_t fd, int64_t offset, int32_t whence) {
  if (fd != FILE_HANDLE) return -1;
  const int64_t base = whence == IO_SEEK_END ? g_file_size : whence == IO_SEEK_CUR ? g_file_at : 0;
  const int64_t at = base + offset;
  if (at < 0 || at > g_file_size) return -1;
  g_file_at = static_cast<uint32_t>(at);
  return at;
}

int32_t sceIoClose(int32_t) { return 0; }
// The player's teardown path closes a scan's folder; this run opens none.
int32_t sceIoDclose(int32_t) { return 0; }

// Reached only by a teardown, which this run never asks for.
int32_t sceKernelResumeThread(int32_t) { fail("the module tore down"); }
int32_t sceKernelSelfStopUnloadModule(int32_t, uint32_t, void*) { fail("the module unloaded itself"); }

// The console's system library (SysclibForKernel): plain versions, a word
// at a time where both ends are aligned, as a system library's would be.
void* memcpy(void* to, const void* from, size_t count) {
  auto* d = static_cast<unsigned char*>(to);
  const auto* s = static_cast<const unsigned char*>(from);
  if (((reinterpret_cast<uintptr_t>(d) | reinterpret_cast<uintptr_t>(s)) & 3) == 0) {
    for (; count >= 4; count -= 4, d += 4, s += 4) {
      *reinterpret_cast<uint32_t*>(d) = *reinterpret_cast<const uint32_t*>(s);
    }
  }
  while (count-- != 0) *d++ = *s++;
  return to;
}

void* memmove(void* to, const void* from, size_t count) {
  auto* d = static_cast<unsigned char*>(to);
  const auto* s = static_cast<const unsigned char*>(from);
  if (d <= s || d >= s + count) return memcpy(to, from, count);
  while (count-- != 0) d[count] = s[count];
  return to;
}

void* memset(void* to, int value, size_t count) {
  auto* d = static_cast<unsigned char*>(to);
  while (count-- != 0) *d++ = static_cast<unsigned char>(value);
  return to;
}

int harness_main(int argc, char** argv) {
  if (argc < 3) {
    fail("usage: vornax_cpu_harness pipeline|bare|decode|convert FILE | converter|source RATE CHANNELS "
         "[--hash] [--pcm OUT]");
  }
  if (same(argv[1], "bare")) {
    g_mode = Mode::bare;
  } else if (same(argv[1], "decode")) {
    g_mode = Mode::decode;
  } else if (same(argv[1], "convert")) {
    g_mode = Mode::convert;
  } else if (same(argv[1], "converter")) {
    g_mode = Mode::converter;
  } else if (same(argv[1], "source")) {
    g_mode = Mode::source;
  } else if (!same(argv[1], "pipeline")) {
    fail("the first argument is pipeline, bare, decode, convert, converter or source");
  }
  g_bare = g_mode != Mode::pipeline;
  const bool synthetic = g_mode == Mode::converter || g_mode == Mode::source;
  if (synthetic && argc < 4) fail("converter and source take a rate and a channel count");
  for (int i = synthetic ? 4 : 3; i < argc; ++i) {
    if (same(argv[i], "--hash")) {
      g_hash_blocks = true;
    } else if (same(argv[i], "--pcm") && i + 1 < argc) {
      g_pcm_out = linux_call(SYS_OPEN, reinterpret_cast<int32_t>(argv[++i]), O_WRONLY_CREAT_TRUNC, 0644);
      if (g_pcm_out < 0) fail("cannot write the PCM file");
    } else {
      fail("unknown option");
    }
  }
  if (synthetic) {
    const int32_t channels = parse_number(argv[3]);
    if (channels != 1 && channels != 2) fail("one or two channels");
    synthetic_loop(parse_number(argv[2]), channels);
    report();
  }
  load_file(argv[2]);
  if (g_bare) {
    bare_loop();
    report();
  }
  // The record as module_start leaves it, and the request as
  // player_play_file leaves it: a single file from byte 0.
  set_start_values();
  g_player.open_request = 1;
  g_player.active = 1;
  uint32_t* sp;
  asm volatile("move %0, $sp" : "=r"(sp));
  g_stack_top = sp;
  for (volatile uint32_t* w = sp - PAINTED_WORDS; w < sp; ++w) *w = STACK_PAINT;
  player_thread_main(0, nullptr);
  fail("the player thread returned");
}

}  // extern "C"

// Entry from the kernel: argc at the stack pointer, argv above it.
asm(R"(
        .text
        .globl  __start
        .set    noreorder
__start:
        lw      $4, 0($sp)
        addiu   $5, $sp, 4
        addiu   $sp, $sp, -64
        li      $8, -16
        and     $sp, $sp, $8
        jal     harness_main
        nop
        move    $4, $2
        li      $2, 4246
        syscall
        .set    reorder
)");
