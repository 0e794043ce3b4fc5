// Folder descriptors: a listing taken at open and read one entry at a time.
#include "sim/io/memory_card.h"

#include <algorithm>
#include <cstring>

#include "sim/errors.h"
#include "sim/io/memory_card_tree.h"

namespace sim {

namespace fs = std::filesystem;

namespace {

constexpr int32_t MODE_FOLDER = 0x11FF;
constexpr int32_t MODE_FILE = 0x21FF;

}  // namespace

// The listing is copied when the folder is opened, so files added or removed later do not appear
// in it.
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
    // Host entries are appended after the dot entries, sorted by name.
    if (int32_t result = list_host_folder(real, &folder.entries); result < 0) return result;
  } else {
    Node* node = find(*components);
    if (node == nullptr) return ERROR_NOT_FOUND;
    if (!node->is_folder) return ERROR_NOT_A_FOLDER;
    if (open_folder_count() >= MAX_OPEN_FOLDERS) return ERROR_TOO_MANY_OPEN;
    for (const auto& c : node->children) {
      // Folders report size 0.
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
  // The fault is checked against the entries already handed out, dot entries included. After
  // fail_dir_reads_after(folder, 2) on a non-root folder, "." and ".." are returned, the third
  // call gets ERROR_IO, and because next does not advance, every later call fails too, even past
  // the end.
  if (auto fault = dir_faults_.find(folder.key);
      fault != dir_faults_.end() && folder.next >= static_cast<size_t>(fault->second)) {
    return ERROR_IO;
  }
  if (folder.next >= folder.entries.size()) return 0;

  const Listed& listed = folder.entries[folder.next++];
  // Zeroing first clears every field not set below and leaves the truncated name terminated.
  std::memset(entry, 0, sizeof(*entry));
  entry->status.attributes = listed.is_folder ? IO_ATTR_DIRECTORY : IO_ATTR_FILE;
  // The root's key is empty, so an entry "a" in the root looks up "/a", matching key_of for that
  // path. A forced value replaces only the attributes, not the mode.
  if (auto forced = listed_attributes_.find(folder.key + '/' + listed.name);
      forced != listed_attributes_.end()) {
    entry->status.attributes = forced->second;
  }
  entry->status.mode = listed.is_folder ? MODE_FOLDER : MODE_FILE;
  entry->status.size = listed.size;
  // Longer names are cut to fit, keeping one byte for the terminator.
  size_t length = std::min(listed.name.size(), static_cast<size_t>(DIR_ENTRY_NAME_SIZE - 1));
  std::memcpy(entry->name, listed.name.data(), length);
  // Returns 1 per entry and 0 once the listing is exhausted.
  return 1;
}

int32_t MemoryCard::dclose(int32_t dd) {
  return folders_.erase(dd) == 1 ? 0 : ERROR_BAD_DESCRIPTOR;
}

int MemoryCard::open_folder_count() const { return static_cast<int>(folders_.size()); }

}  // namespace sim
