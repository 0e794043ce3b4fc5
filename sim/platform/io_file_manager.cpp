// IoFileMgrForKernel: files and folders, served by the simulated memory card.
#include "platform/services.h"
#include "sim/platform/serve.h"
#include "sim/errors.h"

using sim::Board;
using sim::serve;
using sim::TraceValue;

extern "C" {

int32_t sceIoOpen(const char* path, int32_t flags, int32_t permissions) {
  return static_cast<int32_t>(serve(
      "sceIoOpen",
      [&] { return std::vector<TraceValue>{sim::traced_string(path), flags, permissions}; },
      [&](Board& c) -> int32_t {
        if (!c.caller_may_pass_string(path)) return sim::ERROR_ILLEGAL_ADDRESS;
        return c.card().open(path, flags, permissions);
      }));
}

int32_t sceIoRead(int32_t fd, void* buffer, uint32_t count) {
  return static_cast<int32_t>(serve(
      "sceIoRead",
      [&] {
        return std::vector<TraceValue>{fd, Board::current().loader().describe_address(buffer),
                                       count};
      },
      [&](Board& c) -> int32_t {
        if (!c.caller_may_pass(buffer, count)) return sim::ERROR_ILLEGAL_ADDRESS;
        return c.card().read(fd, buffer, count);
      }));
}

int64_t sceIoLseek(int32_t fd, int64_t offset, int32_t whence) {
  return serve(
      "sceIoLseek",
      [&] {
        return std::vector<TraceValue>{fd, offset, whence};
      },
      [&](Board& c) { return c.card().lseek(fd, offset, whence); });
}

int32_t sceIoClose(int32_t fd) {
  return static_cast<int32_t>(serve(
      "sceIoClose", [&] { return std::vector<TraceValue>{fd}; },
      [&](Board& c) { return c.card().close(fd); }));
}

int32_t sceIoDopen(const char* path) {
  return static_cast<int32_t>(serve(
      "sceIoDopen", [&] { return std::vector<TraceValue>{sim::traced_string(path)}; },
      [&](Board& c) -> int32_t {
        if (!c.caller_may_pass_string(path)) return sim::ERROR_ILLEGAL_ADDRESS;
        return c.card().dopen(path);
      }));
}

int32_t sceIoDread(int32_t dd, DirEntry* entry) {
  return static_cast<int32_t>(serve(
      "sceIoDread", [&] { return std::vector<TraceValue>{dd}; },
      [&](Board& c) -> int32_t {
        if (!c.caller_may_pass(entry, sizeof *entry)) return sim::ERROR_ILLEGAL_ADDRESS;
        return c.card().dread(dd, entry);
      }));
}

int32_t sceIoDclose(int32_t dd) {
  return static_cast<int32_t>(serve(
      "sceIoDclose", [&] { return std::vector<TraceValue>{dd}; },
      [&](Board& c) { return c.card().dclose(dd); }));
}

}  // extern "C"
