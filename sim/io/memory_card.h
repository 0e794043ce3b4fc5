// MemoryCard: the console's "ms0:/" device, read-only.
//
// A plain object with no threads and no global state. The kernel's sceIo*
// bindings call the service methods, which answer as the console does: a
// non-negative result, or a negative code from sim/errors.h. The remaining
// methods build the card's contents and inject faults; tests and the command
// line call them directly, and they throw std::invalid_argument or
// std::logic_error on misuse, since a broken setup is a bug, not a console
// result.
//
// Contents come from one of two backings:
//  * an in-memory tree (the default; what tests use), whose folders list
//    their entries in insertion order;
//  * a host folder, whose folders list in byte-wise name order. Nothing that
//    resolves outside that folder, symlinks included, is reachable.
//
// Choices the bindings rely on:
//  * While the card is out, open, dopen, read, dread and lseek fail with
//    ERROR_NO_CARD whatever their arguments; close and dclose still work.
//  * Files and folders draw descriptor numbers from one increasing counter
//    starting at 3, so a number is never reused and never valid for both
//    kinds at once.
//  * Any open flags other than exactly IO_READ_ONLY fail with ERROR_READ_ONLY.
//  * lseek with an unknown whence fails with ERROR_ILLEGAL_ARGUMENT.
//  * A folder listing is a snapshot taken at dopen.
//  * A descriptor of a removed file fails read and lseek with ERROR_IO.
//  * Every call keeps its caller waiting while the card works (latency()),
//    and takes effect when it is made: a read has filled the buffer and a
//    close has freed the descriptor before the caller gets the result back.
#pragma once

#include <stdint.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/records.h"

namespace sim {

constexpr int MAX_OPEN_FILES = 32;
constexpr int MAX_OPEN_FOLDERS = 16;
constexpr int MAX_PATH_BYTES = 1023;  // without the NUL

class MemoryCard {
 public:
  // How long a call keeps its caller blocked. The figures are estimates for
  // a memory card of the console's time, not measurements; all zero makes
  // the card answer at once.
  struct Latency {
    uint32_t call_us = 2000;   // any call but the two opens
    uint32_t open_us = 10000;  // a file open or a folder open
    uint32_t byte_ns = 500;    // each byte a read brings: about 2 MB/s
  };
  enum class Work { CALL, OPEN, READ };

  MemoryCard();
  ~MemoryCard();
  MemoryCard(MemoryCard&&) noexcept;
  MemoryCard& operator=(MemoryCard&&) noexcept;

  // Backing store. Switching to a host folder hides the in-memory tree;
  // descriptors already open keep reading what they opened.
  void use_host_folder(const std::filesystem::path& root);
  // In-memory tree only. add_file creates missing parent folders, appends a
  // new file at the end of its folder's listing, and replaces an existing
  // file's bytes where it stands (open descriptors see the new bytes).
  void add_file(std::string_view path, std::vector<uint8_t> bytes);
  void add_folder(std::string_view path);
  // Deletes a file (on a host folder, the host file itself). Later reads of
  // descriptors already open on it fail with ERROR_IO. False when `path` is
  // not an existing file on the card.
  bool remove(std::string_view path);

  // Fault injection. Path-keyed faults hold for descriptors opened before
  // and after, and for files added later.
  void remove_card();
  void insert_card();
  // A read that would return any byte at or beyond `offset` fails with
  // ERROR_IO; a negative offset clears the fault.
  void fail_reads_from(std::string_view path, int64_t offset);
  // dread on that folder fails with ERROR_IO once `entries` entries (dot
  // entries included) have come from that descriptor; negative clears it.
  void fail_dir_reads_after(std::string_view folder, int entries);
  // In-memory tree only: truncates the file now; open descriptors see the new
  // size. A size at or above the current one changes nothing.
  void shrink_file(std::string_view path, int64_t new_size);
  // Short reads: each read that brings data brings at most the next of these
  // byte counts, taken in turn and starting over after the last, whatever it
  // asked for; a 0 makes that read return 0 before the end of the file.
  // Empty (the default): a read brings all it asked for that the file holds.
  void shape_reads(std::vector<uint32_t> caps);
  // The attribute word a folder listing reports for the entry at `path`, in
  // place of the one its kind gives (a file marked as a folder, a folder
  // without the folder bit, stray bits).
  void set_listed_attributes(std::string_view path, uint32_t attributes);

  void set_latency(const Latency& latency) { latency_ = latency; }
  const Latency& latency() const { return latency_; }
  // Nanoseconds the card works on one call (`bytes`: what a read brought).
  uint64_t busy_ns(Work work, int64_t bytes) const;

  // Services, with the console's results.
  int32_t open(const char* path, int32_t flags, int32_t permissions);
  int32_t read(int32_t fd, void* buffer, uint32_t count);
  int64_t lseek(int32_t fd, int64_t offset, int32_t whence);
  int32_t close(int32_t fd);
  int32_t dopen(const char* path);
  int32_t dread(int32_t dd, DirEntry* entry);
  int32_t dclose(int32_t dd);

  // Counts for tests and the summary.
  int open_file_count() const;
  int open_folder_count() const;
  int opens_of(std::string_view path) const;  // successful open() calls so far

 private:
  struct Node;  // the in-memory tree
  using Components = std::vector<std::string>;
  using Bytes = std::shared_ptr<std::vector<uint8_t>>;

  // Owns one host file descriptor.
  class HostFile {
   public:
    HostFile() = default;
    explicit HostFile(int fd) : fd_(fd) {}
    HostFile(HostFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    HostFile& operator=(HostFile&& other) noexcept;
    ~HostFile();
    int fd() const { return fd_; }

   private:
    int fd_ = -1;
  };

  struct FileDescriptor {
    std::string key;
    Bytes bytes;    // in-memory file, shared with the tree so shrinks show
    HostFile host;  // host file, when `bytes` is null
    int64_t position = 0;
    bool gone = false;  // the file was removed while open
  };

  struct Listed {
    std::string name;
    bool is_folder = false;
    int64_t size = 0;
  };

  struct FolderDescriptor {
    std::string key;
    std::vector<Listed> entries;
    size_t next = 0;
  };

  static std::optional<Components> parse(std::string_view path);
  static std::optional<Components> parse_c_string(const char* path);
  static std::string key_of(const Components& components);
  Components parse_or_throw(std::string_view path) const;
  Node* find(const Components& components) const;
  Node* make_folders(const Components& components, size_t count);
  int32_t resolve_on_host(const Components& components, std::filesystem::path* real) const;
  int32_t list_host_folder(const std::filesystem::path& real, std::vector<Listed>* out) const;
  bool remove_on_host(const Components& components);
  FileDescriptor* file_descriptor(int32_t fd);
  int32_t next_descriptor();

  std::unique_ptr<Node> root_;
  std::optional<std::filesystem::path> host_root_;  // canonical; set when the host backs the card
  bool card_present_ = true;
  int32_t descriptor_counter_ = 3;
  std::map<int32_t, FileDescriptor> files_;
  std::map<int32_t, FolderDescriptor> folders_;
  std::map<std::string, int64_t> read_faults_;
  std::map<std::string, int> dir_faults_;
  std::map<std::string, int> opens_;
  std::vector<uint32_t> read_caps_;
  size_t next_read_cap_ = 0;
  std::map<std::string, uint32_t> listed_attributes_;
  Latency latency_;
};

}  // namespace sim
