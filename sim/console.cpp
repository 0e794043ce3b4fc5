/*
 * The single simulated console registers itself in g_current, where the static services find it,
 * and aborts if a second is made while one lives. The module's data section is snapshotted before
 * main, and each load_module copies that snapshot back before spawning a loader thread that runs
 * module_start. Unloading (self-unload through check_unload then finish_self_unload, or
 * stop_module from outside) ends in unload_module_now, which traces the event and turns any
 * leftover threads, files, folders or audio channels into faults. User memory is a 1 MiB bump
 * allocator; the pointer checks for user-mode callers test against it.
 */
#include "sim/console.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/module.h"
#include "sim/errors.h"

// The linker marks the bounds of the module's data section.
extern "C" unsigned char __start_vornax_data[];
extern "C" unsigned char __stop_vornax_data[];

namespace sim {
namespace {

constexpr size_t USER_MEMORY_SIZE = 1 << 20;
constexpr int32_t LOADER_PRIORITY = 32;
constexpr int32_t SYSTEM_THREAD_PRIORITY = 16;

Console* g_current = nullptr;

// The module's data as it was when the program started, before any module
// code ran: the image a fresh load puts back.
const std::vector<unsigned char>& load_image() {
  // A function-local static, built once on first call and copied from the section bytes; later
  // calls return that same first copy.
  static const std::vector<unsigned char> image(__start_vornax_data, __stop_vornax_data);
  return image;
}
// Taken before main, so that no test can have touched the data yet.
[[maybe_unused]] const bool g_image_taken = !load_image().empty();

}  // namespace

ModuleData module_data() { return {__start_vornax_data, __stop_vornax_data}; }

// A second live Console is a fatal error, since every console service goes through the one
// g_current pointer.
Console::Console() : user_memory_(new unsigned char[USER_MEMORY_SIZE]) {
  if (g_current != nullptr) {
    std::fprintf(stderr, "vornax-sim: only one console may exist at a time\n");
    std::abort();
  }
  g_current = this;
}

// Clearing the pointer lets a later Console be constructed.
Console::~Console() { g_current = nullptr; }

Console& Console::current() {
  if (g_current == nullptr) {
    std::fprintf(stderr, "vornax-sim: a console service was called with no console\n");
    std::abort();
  }
  return *g_current;
}

bool Console::exists() { return g_current != nullptr; }

void Console::load_module(uint32_t args, const void* argp) {
  const auto& image = load_image();
  // Writing the snapshot back makes every load start from the same data as the first, whatever a
  // previous run left behind.
  std::memcpy(__start_vornax_data, image.data(), image.size());
  module_loaded_ = true;
  module_unloaded_ = false;
  // The thread owns its own copy of the arguments, so argp need not outlive this call; zero length
  // or a null argp gives module_start a null pointer.
  std::vector<unsigned char> arg_copy;
  if (args > 0 && argp != nullptr) {
    const auto* bytes = static_cast<const unsigned char*>(argp);
    arg_copy.assign(bytes, bytes + args);
  }
  kernel_.spawn("SceKernelModmgrWorker", LOADER_PRIORITY, ThreadMode::KERNEL,
                [args, arg_copy]() mutable {
                  module_start(args, arg_copy.empty() ? nullptr : arg_copy.data());
                });
}

bool Console::module_code_running() const {
  // live_threads is called through a const_cast so this const query can use it.
  for (Thread* t : const_cast<Kernel&>(kernel_).live_threads()) {
    if (t->module_owned) return true;
  }
  return false;
}

int32_t Console::check_unload() {
  // Not loaded or already unloaded both give ERROR_ILLEGAL_CONTEXT; a requested failure is spent
  // on the first check that gets past this.
  if (!module_loaded_ || module_unloaded_) return ERROR_ILLEGAL_CONTEXT;
  if (fail_next_unload_) {
    fail_next_unload_ = false;
    return ERROR_UNLOAD_FAILED;
  }
  return 0;
}

void Console::finish_self_unload() {
  // Unloading and ending the caller happen inside one kernel call; the caller is passed in so it
  // is not itself reported as a leftover module thread.
  kernel_.syscall([&]() -> int32_t {
    unload_module_now(kernel_.current());
    kernel_.exit_current(0);
    return 0;
  });
  std::abort();  // the calling thread has ended and is never resumed
}

void Console::unload_module_now(const Thread* caller) {
  module_unloaded_ = true;
  unload_time_ = kernel_.now();
  TraceRecord r;
  r.kind = TraceRecord::EVENT;
  r.t_us = to_microseconds(kernel_.now());
  r.name = "unload";
  kernel_.trace().add(std::move(r));
  // The module's code is gone: a thread of it still alive would run on in
  // freed memory on the console.
  for (Thread* t : kernel_.live_threads()) {
    // Every other live module thread is faulted and terminated.
    if (t->module_owned && t != caller) {
      kernel_.fault("module thread \"" + t->name + "\" is still alive after the unload");
      kernel_.terminate(t->id);
    }
  }
  // Nor may it leave what it holds: no one could ever give it back.
  if (card_.open_file_count() != 0) {
    kernel_.fault(std::to_string(card_.open_file_count()) + " file(s) still open after the unload");
  }
  if (card_.open_folder_count() != 0) {
    kernel_.fault(std::to_string(card_.open_folder_count()) + " folder(s) still open after the unload");
  }
  for (int32_t channel = 0; channel < AUDIO_CHANNELS; ++channel) {
    if (audio_.is_reserved(channel)) {
      kernel_.fault("audio channel " + std::to_string(channel) + " still reserved after the unload");
    }
  }
}

void Console::stop_module() {
  // Whether the module is still loaded is checked when the stopper thread runs, not when it is
  // spawned, so a module that unloaded itself in between is left alone.
  kernel_.spawn("SceKernelModmgrStopper", LOADER_PRIORITY, ThreadMode::KERNEL, [this] {
    if (!module_loaded_ || module_unloaded_) return;
    module_stop(0, nullptr);
    kernel_.syscall([&]() -> int32_t {
      unload_module_now(kernel_.current());
      return 0;
    });
  });
}

void Console::start_exit_thread() {
  // The thread only has to exist: it blocks forever inside a kernel call and never returns.
  kernel_.spawn("SceKernelLoadExecThread", SYSTEM_THREAD_PRIORITY, ThreadMode::KERNEL, [this] {
    kernel_.syscall([&]() -> int32_t {
      kernel_.block_current_forever();
      return 0;
    });
  });
}

int32_t Console::clock_seconds() const {
  // Whole seconds of virtual time are added to the set base: with 1000000000 and 5.5 s elapsed,
  // this gives 1000000005.
  return static_cast<int32_t>(clock_seconds_ + kernel_.now() / TICKS_PER_SECOND);
}

int32_t Console::spawn(std::string name, int32_t priority, ThreadMode mode,
                       std::function<void()> body) {
  return kernel_.spawn(std::move(name), priority, mode, std::move(body));
}

bool Console::run_in_thread(ThreadMode mode, std::function<void()> body, int32_t priority,
                            Ticks limit) {
  // Shared with the thread, which may outlive this call when it cannot finish in time.
  auto done = std::make_shared<bool>(false);
  kernel_.spawn(mode == ThreadMode::USER ? "user caller" : "kernel caller", priority, mode,
                [done, body = std::move(body)] {
                  body();
                  *done = true;
                });
  // If the thread has not finished by the deadline this returns false, and the thread stays alive
  // holding the shared flag.
  const Ticks deadline = kernel_.now() + limit;
  kernel_.run_while([&] { return !*done; }, deadline);
  return *done;
}

void* Console::user_alloc(size_t bytes) {
  // Rounds up to a multiple of 16: 1 byte takes 16, 17 takes 32, 0 takes nothing. Memory is zeroed
  // and comes back only through reset_user_memory or release_user_memory.
  const size_t aligned = (bytes + 15) & ~size_t{15};
  if (user_used_ + aligned > USER_MEMORY_SIZE) {
    std::fprintf(stderr, "vornax-sim: user memory exhausted\n");
    std::abort();
  }
  void* p = user_memory_.get() + user_used_;
  std::memset(p, 0, aligned);
  user_used_ += aligned;
  return p;
}

char* Console::user_string(std::string_view text) {
  // One extra byte holds the terminating NUL.
  auto* p = static_cast<char*>(user_alloc(text.size() + 1));
  std::memcpy(p, text.data(), text.size());
  p[text.size()] = '\0';
  return p;
}

bool Console::in_user_memory(const void* address, size_t bytes) const {
  const auto* p = static_cast<const unsigned char*>(address);
  const unsigned char* begin = user_memory_.get();
  const unsigned char* end = begin + USER_MEMORY_SIZE;
  // A pointer exactly at the end passes only with zero bytes; comparing bytes against end - p
  // avoids overflowing p + bytes.
  return p >= begin && p <= end && bytes <= static_cast<size_t>(end - p);
}

namespace {

// A call counts as user mode when the current thread's k1 has the K1_USER_CALL bit set.
bool called_from_user_mode(Kernel& kernel) {
  const Thread* t = kernel.current();
  return t != nullptr && (t->k1 & K1_USER_CALL) != 0;
}

}  // namespace

bool Console::caller_may_pass(const void* address, size_t bytes) {
  // Null pointers and kernel-mode callers pass unchecked; only user-mode callers must point into
  // user memory.
  if (address == nullptr || !called_from_user_mode(kernel_)) return true;
  return in_user_memory(address, bytes);
}

bool Console::caller_may_pass_string(const char* text) {
  if (text == nullptr || !called_from_user_mode(kernel_)) return true;
  // In user memory byte by byte, up to the NUL.
  for (size_t i = 0; in_user_memory(text + i, 1); ++i) {
    if (text[i] == '\0') return true;
  }
  return false;
}

int32_t Console::power_cpu(int32_t mhz) {
  // The CPU accepts 1 to 333 MHz, and the change is recorded with a bus value of 0.
  if (mhz < 1 || mhz > 333) return ERROR_ILLEGAL_ARGUMENT;
  cpu_mhz_ = mhz;
  clock_changes_.push_back({kernel_.now(), mhz, 0});
  return 0;
}

int32_t Console::power_bus(int32_t mhz) {
  // The bus accepts 1 to 166 MHz, recorded with a CPU value of 0.
  if (mhz < 1 || mhz > 166) return ERROR_ILLEGAL_ARGUMENT;
  bus_mhz_ = mhz;
  clock_changes_.push_back({kernel_.now(), 0, mhz});
  return 0;
}

std::string Console::describe_address(const void* address) const {
  if (address == nullptr) return "null";
  const auto* p = static_cast<const unsigned char*>(address);
  char buf[48];
  // The module data is tried first, then user memory, then the frame buffer, giving forms such as
  // "user+0x20"; any other address is "other".
  if (p >= __start_vornax_data && p < __stop_vornax_data) {
    std::snprintf(buf, sizeof buf, "module+0x%zx", static_cast<size_t>(p - __start_vornax_data));
  } else if (in_user_memory(p, 0)) {
    std::snprintf(buf, sizeof buf, "user+0x%zx", static_cast<size_t>(p - user_memory_.get()));
  } else if (display_.holds(p, 0)) {
    std::snprintf(buf, sizeof buf, "framebuffer+0x%zx",
                  static_cast<size_t>(p - reinterpret_cast<const unsigned char*>(
                                              const_cast<Display&>(display_).frame_buffer())));
  } else {
    return "other";
  }
  return buf;
}

}  // namespace sim
