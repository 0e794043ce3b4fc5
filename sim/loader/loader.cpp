#include "sim/loader/loader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/module.h"
#include "sim/errors.h"

// The linker marks the bounds of the module's data section.
extern "C" unsigned char __start_vornax_data[];
extern "C" unsigned char __stop_vornax_data[];

namespace sim {
namespace {

constexpr int32_t LOADER_PRIORITY = 32;
constexpr int32_t SYSTEM_THREAD_PRIORITY = 16;

}  // namespace

ModuleData module_data() { return {__start_vornax_data, __stop_vornax_data}; }

void Loader::load(uint32_t args, const void* argp) {
  // The module's data is zero-initialised storage: the console's loader
  // zeroes it, and so does this one at every load.
  std::memset(__start_vornax_data, 0, static_cast<size_t>(__stop_vornax_data - __start_vornax_data));
  loaded_ = true;
  unloaded_ = false;
  std::vector<unsigned char> arg_copy;
  if (args > 0 && argp != nullptr) {
    const auto* bytes = static_cast<const unsigned char*>(argp);
    arg_copy.assign(bytes, bytes + args);
  }
  kernel_.spawn("SceKernelModmgrWorker", LOADER_PRIORITY, ThreadMode::KERNEL,
                [this, args, arg_copy]() mutable {
                  // The loader's thread runs the module's code until module_start returns.
                  Thread& loader = *kernel_.current();
                  enter_module(loader);
                  module_start(args, arg_copy.empty() ? nullptr : arg_copy.data());
                  leave_module(loader);
                });
}

bool Loader::module_code_running() const {
  for (Thread* t : kernel_.live_threads()) {
    if (t->module_owned) return true;
  }
  return false;
}

void Loader::enter_module(Thread& thread) {
  ++thread.module_calls;
  if (unloaded_) {
    kernel_.fault("thread \"" + thread.name + "\" calls into the module after the unload");
  }
}

void Loader::leave_module(Thread& thread) {
  if (thread.module_calls > 0) --thread.module_calls;
}

int32_t Loader::check_unload() {
  if (!loaded_ || unloaded_) return ERROR_ILLEGAL_CONTEXT;
  if (fail_next_unload_) {
    fail_next_unload_ = false;
    return ERROR_UNLOAD_FAILED;
  }
  return 0;
}

void Loader::finish_self_unload() {
  kernel_.syscall([&]() -> int32_t {
    unload_now(kernel_.current());
    kernel_.exit_current(0);
    return 0;
  });
  std::abort();  // the calling thread has ended and is never resumed
}

void Loader::unload_now(const Thread* caller) {
  unloaded_ = true;
  unload_time_ = kernel_.now();
  TraceRecord r;
  r.kind = TraceRecord::EVENT;
  r.t_us = to_microseconds(kernel_.now());
  r.name = "unload";
  kernel_.trace().add(std::move(r));
  // The module's code is gone: a thread of it still alive would run on in
  // freed memory on the console.
  for (Thread* t : kernel_.live_threads()) {
    if (t->module_owned && t != caller) {
      kernel_.fault("module thread \"" + t->name + "\" is still alive after the unload");
      kernel_.terminate(t->id);
    }
  }
  // Nor may another module's thread be inside one of its exported calls (in
  // its code, or in a console call it made): it would return into freed
  // memory.
  for (Thread* t : kernel_.live_threads()) {
    if (!t->module_owned && t != caller && t->module_calls > 0) {
      kernel_.fault("thread \"" + t->name + "\" is inside the module's code at the unload");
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

void Loader::stop() {
  kernel_.spawn("SceKernelModmgrStopper", LOADER_PRIORITY, ThreadMode::KERNEL, [this] {
    if (!loaded_ || unloaded_) return;
    // A stop entry that does not return 0 refuses the stop, and the module
    // stays, as the console's module manager keeps it.
    const int status = module_stop(0, nullptr);
    if (status != 0) {
      kernel_.syscall([&]() -> int32_t {
        TraceRecord r;
        r.kind = TraceRecord::EVENT;
        r.t_us = to_microseconds(kernel_.now());
        r.name = "stop refused";
        r.args.emplace_back(static_cast<int64_t>(status));
        kernel_.trace().add(std::move(r));
        return 0;
      });
      return;
    }
    kernel_.syscall([&]() -> int32_t {
      unload_now(kernel_.current());
      return 0;
    });
  });
}

void Loader::start_exit_thread() {
  kernel_.spawn("SceKernelLoadExecThread", SYSTEM_THREAD_PRIORITY, ThreadMode::KERNEL, [this] {
    kernel_.syscall([&]() -> int32_t {
      kernel_.block_current_forever();
      return 0;
    });
  });
}

std::string Loader::describe_address(const void* address) const {
  if (address == nullptr) return "null";
  const auto* p = static_cast<const unsigned char*>(address);
  char buf[48];
  size_t offset = 0;
  if (p >= __start_vornax_data && p < __stop_vornax_data) {
    std::snprintf(buf, sizeof buf, "module+0x%zx", static_cast<size_t>(p - __start_vornax_data));
  } else if (user_memory_.offset_of(p, &offset)) {
    std::snprintf(buf, sizeof buf, "user+0x%zx", offset);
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
