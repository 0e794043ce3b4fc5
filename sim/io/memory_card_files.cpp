// File descriptors: open, read, seek and close, on either backing.
#include "sim/io/memory_card.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "sim/errors.h"
#include "sim/io/memory_card_tree.h"

namespace sim {

namespace fs = std::filesystem;

// File and folder descriptors both draw from this one counter, so a number names at most one of
// them. A folder descriptor passed to read finds nothing in files_ and gets ERROR_BAD_DESCRIPTOR.
int32_t MemoryCard::next_descriptor() { return descriptor_counter_++; }

MemoryCard::FileDescriptor* MemoryCard::file_descriptor(int32_t fd) {
  auto it = files_.find(fd);
  return it == files_.end() ? nullptr : &it->second;
}

// Only an exact IO_READ_ONLY is accepted. The type checks come before the open-file limit, so a
// missing path still reports ERROR_NOT_FOUND when every descriptor is in use.
int32_t MemoryCard::open(const char* path, int32_t flags, int32_t /*permissions*/) {
  if (!card_present_) return ERROR_NO_CARD;
  auto components = parse_c_string(path);
  if (!components) return ERROR_BAD_PATH;
  if (flags != IO_READ_ONLY) return ERROR_READ_ONLY;

  FileDescriptor file;
  file.key = key_of(*components);
  if (host_root_) {
    fs::path real;
    if (int32_t result = resolve_on_host(*components, &real); result < 0) return result;
    std::error_code error;
    fs::file_status status = fs::status(real, error);
    if (fs::is_directory(status)) return ERROR_IS_A_FOLDER;
    if (!fs::is_regular_file(status)) return ERROR_NOT_FOUND;
    if (open_file_count() >= MAX_OPEN_FILES) return ERROR_TOO_MANY_OPEN;
    int host_fd = ::open(real.c_str(), O_RDONLY | O_CLOEXEC);
    if (host_fd < 0) return errno == ENOENT ? ERROR_NOT_FOUND : ERROR_IO;
    file.host = HostFile(host_fd);
  } else {
    Node* node = find(*components);
    if (node == nullptr) return ERROR_NOT_FOUND;
    if (node->is_folder) return ERROR_IS_A_FOLDER;
    if (open_file_count() >= MAX_OPEN_FILES) return ERROR_TOO_MANY_OPEN;
    file.bytes = node->bytes;
  }
  // Counted only after every check has passed; opens_of reads this tally.
  ++opens_[file.key];
  int32_t fd = next_descriptor();
  files_.emplace(fd, std::move(file));
  return fd;
}

int32_t MemoryCard::read(int32_t fd, void* buffer, uint32_t count) {
  if (!card_present_) return ERROR_NO_CARD;
  FileDescriptor* file = file_descriptor(fd);
  if (file == nullptr) return ERROR_BAD_DESCRIPTOR;
  if (count == 0) return 0;
  if (buffer == nullptr) return ERROR_ILLEGAL_ARGUMENT;
  // A descriptor marked gone by remove fails every read and seek but can still be closed.
  if (file->gone) return ERROR_IO;

  int64_t size;
  if (file->bytes) {
    size = static_cast<int64_t>(file->bytes->size());
  } else {
    struct stat info;
    // The size is taken again on every read, so a host file that grows or shrinks is seen at once.
    if (fstat(file->host.fd(), &info) != 0) return ERROR_IO;
    size = info.st_size;
  }
  if (file->position >= size) return 0;
  // The INT32_MAX bound keeps the byte count returnable as int32_t.
  int64_t wanted =
      std::min<int64_t>({static_cast<int64_t>(count), size - file->position, INT32_MAX});
  if (!read_caps_.empty()) {
    // The caps are used in turn, cycling through the list. With caps {4, 0}, the first read
    // returns at most 4 bytes, the second returns 0 as if at the end, and the third is capped at 4
    // again.
    const uint32_t cap = read_caps_[next_read_cap_++ % read_caps_.size()];
    if (cap == 0) return 0;
    wanted = std::min<int64_t>(wanted, cap);
  }
  // Fails any read that would reach past the fault offset. With the offset at 100 and the position
  // at 90, a 10-byte read ends at 100 and succeeds, but a 20-byte read ends at 110 and returns
  // ERROR_IO.
  if (auto fault = read_faults_.find(file->key);
      fault != read_faults_.end() && file->position + wanted > fault->second) {
    return ERROR_IO;
  }

  int64_t got;
  if (file->bytes) {
    std::memcpy(buffer, file->bytes->data() + file->position, static_cast<size_t>(wanted));
    got = wanted;
  } else {
    got = ::pread(file->host.fd(), buffer, static_cast<size_t>(wanted), file->position);
    if (got < 0) return ERROR_IO;
  }
  // The position moves only by the bytes actually read, so a failed read leaves it where it was.
  file->position += got;
  return static_cast<int32_t>(got);
}

int64_t MemoryCard::lseek(int32_t fd, int64_t offset, int32_t whence) {
  if (!card_present_) return ERROR_NO_CARD;
  FileDescriptor* file = file_descriptor(fd);
  if (file == nullptr) return ERROR_BAD_DESCRIPTOR;
  if (file->gone) return ERROR_IO;

  int64_t base;
  switch (whence) {
    case IO_SEEK_SET:
      base = 0;
      break;
    case IO_SEEK_CUR:
      base = file->position;
      break;
    case IO_SEEK_END:
      if (file->bytes) {
        base = static_cast<int64_t>(file->bytes->size());
      } else {
        struct stat info;
        if (fstat(file->host.fd(), &info) != 0) return ERROR_IO;
        base = info.st_size;
      }
      break;
    default:
      return ERROR_ILLEGAL_ARGUMENT;
  }
  int64_t target;
  // A target past the end is allowed, and a read there returns 0. An overflowing or negative
  // target returns ERROR_BAD_SEEK and leaves the position unchanged.
  if (__builtin_add_overflow(base, offset, &target) || target < 0) return ERROR_BAD_SEEK;
  file->position = target;
  return target;
}

// Does not check card_present_, so descriptors can be closed while the card is out.
int32_t MemoryCard::close(int32_t fd) { return files_.erase(fd) == 1 ? 0 : ERROR_BAD_DESCRIPTOR; }

int MemoryCard::open_file_count() const { return static_cast<int>(files_.size()); }

// Uses parse rather than parse_or_throw, so a malformed path yields 0 instead of an exception.
int MemoryCard::opens_of(std::string_view path) const {
  auto components = parse(path);
  if (!components) return 0;
  auto it = opens_.find(key_of(*components));
  return it == opens_.end() ? 0 : it->second;
}

}  // namespace sim
