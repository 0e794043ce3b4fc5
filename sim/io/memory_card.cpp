/*
 * Implements the card by turning every path into components and then a key string. The in-memory
 * tree is walked component by component; the host folder is reached by joining the components onto
 * the canonical root and resolving the result. Open files and open folders live in two maps
 * indexed by numbers from one counter. Faults, forced attributes and open counts live in maps
 * indexed by the same key strings, so they match any spelling of a path. The services check the
 * card, then their arguments, then the backing store; a read passes through the caps and the
 * faults before any bytes are copied.
 */
#include "sim/io/memory_card.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <stdexcept>

#include "sim/errors.h"

namespace sim {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view DEVICE_PREFIX = "ms0:/";
constexpr int32_t MODE_FOLDER = 0x11FF;
constexpr int32_t MODE_FILE = 0x21FF;

// Compares canonical paths as strings: a path is inside if it equals the root or starts with the
// root plus a separator. With root /card, /card/a is inside but /cardx is not.
bool is_inside(const fs::path& real, const fs::path& root) {
  const std::string& r = root.native();
  const std::string& p = real.native();
  if (p == r) return true;
  // A canonical root of "/" already ends in the separator.
  std::string prefix = r.back() == '/' ? r : r + '/';
  return p.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

// The root is a nameless folder. A file's bytes sit behind a shared pointer, so descriptors keep
// the very vector that the tree later edits.
struct MemoryCard::Node {
  std::string name;
  bool is_folder = true;
  Bytes bytes;                                  // files only
  std::vector<std::unique_ptr<Node>> children;  // folders only, in insertion order

  // A linear search by exact, case-sensitive name. add_file and make_folders reuse an existing
  // child rather than adding a second one with the same name.
  Node* child(std::string_view wanted) const {
    for (const auto& c : children) {
      if (c->name == wanted) return c.get();
    }
    return nullptr;
  }
};

// Closes the descriptor this object holds before taking the other's. The other is left at -1, so
// its destructor closes nothing.
MemoryCard::HostFile& MemoryCard::HostFile::operator=(HostFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

MemoryCard::HostFile::~HostFile() {
  if (fd_ >= 0) ::close(fd_);
}

MemoryCard::MemoryCard() : root_(std::make_unique<Node>()) {}
MemoryCard::~MemoryCard() = default;
MemoryCard::MemoryCard(MemoryCard&&) noexcept = default;
MemoryCard& MemoryCard::operator=(MemoryCard&&) noexcept = default;

// ---- Paths ----------------------------------------------------------------

std::optional<MemoryCard::Components> MemoryCard::parse(std::string_view path) {
  if (path.size() > static_cast<size_t>(MAX_PATH_BYTES) || path.size() < DEVICE_PREFIX.size()) {
    return std::nullopt;
  }
  // Only letters are folded, so "MS0:/" is accepted as the device prefix.
  for (size_t i = 0; i < DEVICE_PREFIX.size(); ++i) {
    char c = path[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != DEVICE_PREFIX[i]) return std::nullopt;
  }
  Components components;
  size_t start = DEVICE_PREFIX.size();
  // Splits on '/' and drops empty and "." parts: "ms0:/a//b/./c" gives [a, b, c], and "ms0:/"
  // gives no components, which means the root. The loop runs once past the last separator so that
  // the final part is kept.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    if (part == "..") return std::nullopt;  // never climb, not even back down again
    if (part.find('\0') != std::string_view::npos) return std::nullopt;
    if (!part.empty() && part != ".") components.emplace_back(part);
    start = end + 1;
  }
  return components;
}

std::optional<MemoryCard::Components> MemoryCard::parse_c_string(const char* path) {
  if (path == nullptr) return std::nullopt;
  // The caller's string may be unterminated: look no further than one byte
  // past the longest accepted path.
  size_t length = strnlen(path, MAX_PATH_BYTES + 1);
  if (length > static_cast<size_t>(MAX_PATH_BYTES)) return std::nullopt;
  return parse(std::string_view(path, length));
}

// '/' cannot occur inside a component, so joining keeps keys unique.
std::string MemoryCard::key_of(const Components& components) {
  // Any spelling of a path gives the same key: "ms0:/a/./b" and "MS0:/a//b" both give "/a/b". The
  // root's key is the empty string.
  std::string key;
  for (const auto& c : components) {
    key += '/';
    key += c;
  }
  return key;
}

MemoryCard::Components MemoryCard::parse_or_throw(std::string_view path) const {
  auto components = parse(path);
  if (!components) throw std::invalid_argument("not a card path: " + std::string(path));
  return *components;
}

// An empty list finds the root. The walk fails when a name is missing or when a file stands where
// a folder is needed, as in [f, x] with f a file.
MemoryCard::Node* MemoryCard::find(const Components& components) const {
  Node* node = root_.get();
  for (const auto& name : components) {
    if (!node->is_folder) return nullptr;
    node = node->child(name);
    if (node == nullptr) return nullptr;
  }
  return node;
}

// Makes sure the first `count` components exist as folders, appending any missing ones to their
// parent's listing, and returns the last of them; a count of 0 returns the root. Folders created
// before a blocking file is met stay in the tree.
MemoryCard::Node* MemoryCard::make_folders(const Components& components, size_t count) {
  Node* node = root_.get();
  for (size_t i = 0; i < count; ++i) {
    Node* next = node->child(components[i]);
    if (next == nullptr) {
      auto folder = std::make_unique<Node>();
      folder->name = components[i];
      next = folder.get();
      node->children.push_back(std::move(folder));
    } else if (!next->is_folder) {
      throw std::invalid_argument("a file stands where a folder is needed: " + components[i]);
    }
    node = next;
  }
  return node;
}

// ---- Host folder ------------------------------------------------------------

// Resolves symlinks before judging, so a link leading out is refused rather
// than followed.
int32_t MemoryCard::resolve_on_host(const Components& components, fs::path* real) const {
  // parse refuses "..", so only a symlink can lead the joined path out of the root.
  fs::path mapped = *host_root_;
  for (const auto& c : components) mapped /= c;
  std::error_code error;
  // weakly_canonical resolves the part of the path that exists and keeps a missing tail as
  // written. A missing file therefore still resolves inside the root, and the caller's status
  // check reports it.
  fs::path resolved = fs::weakly_canonical(mapped, error);
  if (error) return ERROR_NOT_FOUND;
  if (!is_inside(resolved, *host_root_)) return ERROR_BAD_PATH;
  *real = resolved;
  return 0;
}

// Appends after what `out` already holds, such as dopen's dot entries. A symlink is listed under
// its own name, with the kind and size of its target.
int32_t MemoryCard::list_host_folder(const fs::path& real, std::vector<Listed>* out) const {
  std::error_code error;
  fs::directory_iterator it(real, error);
  if (error) return ERROR_IO;
  std::vector<Listed> found;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    // Show only what open and dopen would accept.
    std::error_code entry_error;
    fs::path target = fs::weakly_canonical(it->path(), entry_error);
    if (entry_error || !is_inside(target, *host_root_)) continue;
    fs::file_status status = fs::status(target, entry_error);
    Listed entry;
    entry.name = it->path().filename().native();
    if (fs::is_directory(status)) {
      entry.is_folder = true;
    } else if (fs::is_regular_file(status)) {
      entry.size = static_cast<int64_t>(fs::file_size(target, entry_error));
      if (entry_error) continue;
    } else {
      continue;
    }
    found.push_back(std::move(entry));
  }
  // Entries are gathered apart from `out`, so a failed iteration leaves `out` unchanged.
  if (error) return ERROR_IO;
  // std::string compares as unsigned bytes, which is the order the card uses.
  std::sort(found.begin(), found.end(),
            [](const Listed& a, const Listed& b) { return a.name < b.name; });
  for (auto& entry : found) out->push_back(std::move(entry));
  return 0;
}

bool MemoryCard::remove_on_host(const Components& components) {
  // Both the path and its parent must resolve inside the root. The target must also be a regular
  // file, so a folder is never removed.
  if (components.empty()) return false;
  fs::path real;
  fs::path parent;
  Components parent_components(components.begin(), components.end() - 1);
  if (resolve_on_host(components, &real) < 0 || resolve_on_host(parent_components, &parent) < 0) {
    return false;
  }
  std::error_code error;
  if (!fs::is_regular_file(fs::status(real, error))) return false;
  // Remove the entry itself (a link inside the card, not what it names).
  return fs::remove(parent / components.back(), error);
}

// ---- Setup ----------------------------------------------------------------

void MemoryCard::use_host_folder(const fs::path& root) {
  fs::path real = fs::canonical(root);  // throws when missing
  if (!fs::is_directory(real)) throw std::invalid_argument("not a folder: " + root.string());
  // Keeping the canonical form lets is_inside compare it with other canonical paths as plain
  // strings.
  host_root_ = real;
}

void MemoryCard::add_file(std::string_view path, std::vector<uint8_t> bytes) {
  if (host_root_) throw std::logic_error("add_file needs the in-memory tree");
  Components components = parse_or_throw(path);
  if (components.empty()) throw std::invalid_argument("the root is not a file");
  Node* folder = make_folders(components, components.size() - 1);
  // New bytes are moved into the shared vector instead of replacing the pointer, so open
  // descriptors read the new contents from their current position.
  if (Node* existing = folder->child(components.back())) {
    if (existing->is_folder)
      throw std::invalid_argument("a folder stands there: " + key_of(components));
    *existing->bytes = std::move(bytes);
    return;
  }
  auto file = std::make_unique<Node>();
  file->name = components.back();
  file->is_folder = false;
  file->bytes = std::make_shared<std::vector<uint8_t>>(std::move(bytes));
  folder->children.push_back(std::move(file));
}

void MemoryCard::add_folder(std::string_view path) {
  if (host_root_) throw std::logic_error("add_folder needs the in-memory tree");
  Components components = parse_or_throw(path);
  // Using the full count means the root path changes nothing, and a folder that already exists is
  // kept as it is.
  make_folders(components, components.size());
}

bool MemoryCard::remove(std::string_view path) {
  auto components = parse(path);
  if (!components || components->empty()) return false;
  if (host_root_) {
    if (!remove_on_host(*components)) return false;
  } else {
    Components parent_components(components->begin(), components->end() - 1);
    Node* parent = find(parent_components);
    if (parent == nullptr || !parent->is_folder) return false;
    auto& children = parent->children;
    auto it = std::find_if(children.begin(), children.end(),
                           [&](const auto& c) { return c->name == components->back(); });
    if (it == children.end() || (*it)->is_folder) return false;
    children.erase(it);
  }
  // Every open descriptor with this key is marked, whatever spelling opened it. Adding a file at
  // the same path later does not clear the mark.
  std::string key = key_of(*components);
  for (auto& [fd, file] : files_) {
    if (file.key == key) file.gone = true;
  }
  return true;
}

void MemoryCard::remove_card() { card_present_ = false; }

void MemoryCard::insert_card() { card_present_ = true; }

void MemoryCard::fail_reads_from(std::string_view path, int64_t offset) {
  std::string key = key_of(parse_or_throw(path));
  if (offset < 0) {
    read_faults_.erase(key);
  } else {
    read_faults_[key] = offset;
  }
}

void MemoryCard::fail_dir_reads_after(std::string_view folder, int entries) {
  std::string key = key_of(parse_or_throw(folder));
  if (entries < 0) {
    dir_faults_.erase(key);
  } else {
    dir_faults_[key] = entries;
  }
}

void MemoryCard::shrink_file(std::string_view path, int64_t new_size) {
  // Truncating the user's real file would be destructive, so a host folder
  // cannot shrink.
  if (host_root_) throw std::logic_error("shrink_file needs the in-memory tree");
  if (new_size < 0) throw std::invalid_argument("negative size");
  Node* node = find(parse_or_throw(path));
  if (node == nullptr || node->is_folder) throw std::invalid_argument("no such file");
  // Resizing the shared vector shows at once through open descriptors. A descriptor whose position
  // now lies past the end reads 0.
  if (static_cast<uint64_t>(new_size) < node->bytes->size()) {
    node->bytes->resize(static_cast<size_t>(new_size));
  }
}

// ---- Files ----------------------------------------------------------------

int32_t MemoryCard::next_descriptor() { return descriptor_counter_++; }

// The pointer stays valid until that descriptor is erased, because std::map does not move its
// elements.
MemoryCard::FileDescriptor* MemoryCard::file_descriptor(int32_t fd) {
  auto it = files_.find(fd);
  return it == files_.end() ? nullptr : &it->second;
}

void MemoryCard::shape_reads(std::vector<uint32_t> caps) {
  read_caps_ = std::move(caps);
  next_read_cap_ = 0;
}

void MemoryCard::set_listed_attributes(std::string_view path, uint32_t attributes) {
  listed_attributes_[key_of(parse_or_throw(path))] = attributes;
}

// With the default latency, a read that brought 4096 bytes costs 2,000,000 + 500 * 4096 =
// 4,048,000 ns. A negative `bytes`, such as an error result, counts as 0.
uint64_t MemoryCard::busy_ns(Work work, int64_t bytes) const {
  switch (work) {
    case Work::OPEN:
      return uint64_t{latency_.open_us} * 1000;
    case Work::READ:
      return uint64_t{latency_.call_us} * 1000 +
             uint64_t{latency_.byte_ns} * static_cast<uint64_t>(bytes > 0 ? bytes : 0);
    case Work::CALL:
      return uint64_t{latency_.call_us} * 1000;
  }
  return 0;
}

int32_t MemoryCard::open(const char* path, int32_t flags, int32_t /*permissions*/) {
  // The card is checked first, so a missing card is reported before a bad path or bad flags.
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
    // The limit is checked only once the path is known to name a file, so a missing file reports
    // ERROR_NOT_FOUND even when every descriptor is taken.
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
  ++opens_[file.key];
  int32_t fd = next_descriptor();
  files_.emplace(fd, std::move(file));
  return fd;
}

int32_t MemoryCard::read(int32_t fd, void* buffer, uint32_t count) {
  if (!card_present_) return ERROR_NO_CARD;
  FileDescriptor* file = file_descriptor(fd);
  if (file == nullptr) return ERROR_BAD_DESCRIPTOR;
  // A zero count returns 0 before the buffer and removal checks, so it succeeds on a removed file
  // or with a null buffer.
  if (count == 0) return 0;
  if (buffer == nullptr) return ERROR_ILLEGAL_ARGUMENT;
  if (file->gone) return ERROR_IO;

  int64_t size;
  if (file->bytes) {
    size = static_cast<int64_t>(file->bytes->size());
  } else {
    struct stat info;
    if (fstat(file->host.fd(), &info) != 0) return ERROR_IO;
    size = info.st_size;
  }
  // This also covers a seek past the end. Returning here uses up no cap.
  if (file->position >= size) return 0;
  // For example, a 100-byte file at position 90 asked for 64 bytes gives wanted = 10. The
  // INT32_MAX bound keeps the result within the int32_t return.
  int64_t wanted =
      std::min<int64_t>({static_cast<int64_t>(count), size - file->position, INT32_MAX});
  // One cap cycle is shared by all descriptors: with caps [4, 0], successive reads bring at most
  // 4, then 0, then at most 4 again.
  if (!read_caps_.empty()) {
    const uint32_t cap = read_caps_[next_read_cap_++ % read_caps_.size()];
    if (cap == 0) return 0;
    wanted = std::min<int64_t>(wanted, cap);
  }
  // With a fault at offset 50 and position 40, a 10-byte read (bytes 40 to 49) succeeds while an
  // 11-byte read fails. The position does not move, and the check follows the cap, so a capped
  // read can stop short of the fault.
  if (auto fault = read_faults_.find(file->key);
      fault != read_faults_.end() && file->position + wanted > fault->second) {
    return ERROR_IO;
  }

  int64_t got;
  if (file->bytes) {
    std::memcpy(buffer, file->bytes->data() + file->position, static_cast<size_t>(wanted));
    got = wanted;
  } else {
    // pread reads at the descriptor's own position without moving the host offset, and it may
    // bring fewer bytes than asked; the position advances by what it brought.
    got = ::pread(file->host.fd(), buffer, static_cast<size_t>(wanted), file->position);
    if (got < 0) return ERROR_IO;
  }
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
  // An overflow or a negative target fails and leaves the position where it was. A target past the
  // end is allowed, and reads from there return 0. Example: a size of 100 with IO_SEEK_END and
  // offset -10 gives 90.
  if (__builtin_add_overflow(base, offset, &target) || target < 0) return ERROR_BAD_SEEK;
  file->position = target;
  return target;
}

// There is no card check here, so descriptors can be freed while the card is out. Closing the same
// number a second time gives ERROR_BAD_DESCRIPTOR.
int32_t MemoryCard::close(int32_t fd) { return files_.erase(fd) == 1 ? 0 : ERROR_BAD_DESCRIPTOR; }

// ---- Folders --------------------------------------------------------------

int32_t MemoryCard::dopen(const char* path) {
  if (!card_present_) return ERROR_NO_CARD;
  auto components = parse_c_string(path);
  if (!components) return ERROR_BAD_PATH;

  FolderDescriptor folder;
  folder.key = key_of(*components);
  if (!components->empty()) {
    // The root of the card has no parent and so no dot entries.
    folder.entries.push_back({".", true, 0});
    folder.entries.push_back({"..", true, 0});
  }
  if (host_root_) {
    fs::path real;
    if (int32_t result = resolve_on_host(*components, &real); result < 0) return result;
    std::error_code error;
    fs::file_status status = fs::status(real, error);
    if (fs::is_regular_file(status)) return ERROR_NOT_A_FOLDER;
    if (!fs::is_directory(status)) return ERROR_NOT_FOUND;
    if (open_folder_count() >= MAX_OPEN_FOLDERS) return ERROR_TOO_MANY_OPEN;
    if (int32_t result = list_host_folder(real, &folder.entries); result < 0) return result;
  } else {
    Node* node = find(*components);
    if (node == nullptr) return ERROR_NOT_FOUND;
    if (!node->is_folder) return ERROR_NOT_A_FOLDER;
    if (open_folder_count() >= MAX_OPEN_FOLDERS) return ERROR_TOO_MANY_OPEN;
    // Copies each child's name, kind and current size, so later changes to the tree do not show
    // through this descriptor.
    for (const auto& c : node->children) {
      int64_t size = c->is_folder ? 0 : static_cast<int64_t>(c->bytes->size());
      folder.entries.push_back({c->name, c->is_folder, size});
    }
  }
  int32_t dd = next_descriptor();
  folders_.emplace(dd, std::move(folder));
  return dd;
}

int32_t MemoryCard::dread(int32_t dd, DirEntry* entry) {
  if (!card_present_) return ERROR_NO_CARD;
  auto it = folders_.find(dd);
  if (it == folders_.end()) return ERROR_BAD_DESCRIPTOR;
  if (entry == nullptr) return ERROR_ILLEGAL_ARGUMENT;
  FolderDescriptor& folder = it->second;
  // The fault is checked before the end of the listing, so once `entries` entries have been read
  // every later call fails, including one that would report the end. Example: with 2 on a non-root
  // folder, every call after "." and ".." fails.
  if (auto fault = dir_faults_.find(folder.key);
      fault != dir_faults_.end() && folder.next >= static_cast<size_t>(fault->second)) {
    return ERROR_IO;
  }
  if (folder.next >= folder.entries.size()) return 0;

  const Listed& listed = folder.entries[folder.next++];
  // Zeroing first and copying at most DIR_ENTRY_NAME_SIZE - 1 bytes keeps the name NUL-terminated;
  // longer names are cut.
  std::memset(entry, 0, sizeof(*entry));
  entry->status.attributes = listed.is_folder ? IO_ATTR_DIRECTORY : IO_ATTR_FILE;
  // Builds the entry's key: in folder "/a" the entry "b" looks up "/a/b", and at the root (key "")
  // it looks up "/b". The dot entries never match, because no parsed path yields a "." or ".."
  // component.
  if (auto forced = listed_attributes_.find(folder.key + '/' + listed.name);
      forced != listed_attributes_.end()) {
    entry->status.attributes = forced->second;
  }
  entry->status.mode = listed.is_folder ? MODE_FOLDER : MODE_FILE;
  entry->status.size = listed.size;
  size_t length = std::min(listed.name.size(), static_cast<size_t>(DIR_ENTRY_NAME_SIZE - 1));
  std::memcpy(entry->name, listed.name.data(), length);
  return 1;
}

int32_t MemoryCard::dclose(int32_t dd) {
  return folders_.erase(dd) == 1 ? 0 : ERROR_BAD_DESCRIPTOR;
}

// ---- Counts for tests and the summary ----------------------------------------

int MemoryCard::open_file_count() const { return static_cast<int>(files_.size()); }

int MemoryCard::open_folder_count() const { return static_cast<int>(folders_.size()); }

// Every spelling of the path counts alike, and a path that does not parse counts 0.
int MemoryCard::opens_of(std::string_view path) const {
  auto components = parse(path);
  if (!components) return 0;
  auto it = opens_.find(key_of(*components));
  return it == opens_.end() ? 0 : it->second;
}

}  // namespace sim
