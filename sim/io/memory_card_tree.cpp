// The in-memory tree: the card's making, finding, adding, shrinking and
// removing what tests put on it (removing from a host folder too).
#include "sim/io/memory_card.h"

#include <algorithm>
#include <stdexcept>

#include "sim/io/memory_card_tree.h"

namespace sim {

// A default Node is a folder, so the root starts as an empty, unnamed folder.
MemoryCard::MemoryCard() : root_(std::make_unique<Node>()) {}
MemoryCard::~MemoryCard() = default;
MemoryCard::MemoryCard(MemoryCard&&) noexcept = default;
MemoryCard& MemoryCard::operator=(MemoryCard&&) noexcept = default;

// Removes files only: a bad path, the root, a folder or a missing entry all give false.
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
  // Descriptors open on the file stay in files_ but are marked gone, so their reads and seeks fail
  // until they are closed.
  std::string key = key_of(*components);
  for (auto& [fd, file] : files_) {
    if (file.key == key) file.gone = true;
  }
  return true;
}

// Empty components return the root. If a file stands partway along the path, the result is
// nullptr.
MemoryCard::Node* MemoryCard::find(const Components& components) const {
  Node* node = root_.get();
  for (const auto& name : components) {
    if (!node->is_folder) return nullptr;
    node = node->child(name);
    if (node == nullptr) return nullptr;
  }
  return node;
}

// Creates the first count components as folders where they are missing. Throwing partway leaves
// the folders already made in place.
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

void MemoryCard::add_file(std::string_view path, std::vector<uint8_t> bytes) {
  if (host_root_) throw std::logic_error("add_file needs the in-memory tree");
  Components components = parse_or_throw(path);
  if (components.empty()) throw std::invalid_argument("the root is not a file");
  Node* folder = make_folders(components, components.size() - 1);
  // The existing vector is overwritten in place, so descriptors holding these bytes see the new
  // contents.
  if (Node* existing = folder->child(components.back())) {
    if (existing->is_folder)
      throw std::invalid_argument("a folder stands there: " + key_of(components));
    *existing->bytes = std::move(bytes);
    return;
  }
  auto file = std::make_unique<Node>();
  file->name = components.back();
  // Required because a Node defaults to being a folder.
  file->is_folder = false;
  file->bytes = std::make_shared<std::vector<uint8_t>>(std::move(bytes));
  folder->children.push_back(std::move(file));
}

// Folders that already exist are accepted, and the root path makes nothing.
void MemoryCard::add_folder(std::string_view path) {
  if (host_root_) throw std::logic_error("add_folder needs the in-memory tree");
  Components components = parse_or_throw(path);
  make_folders(components, components.size());
}

void MemoryCard::shrink_file(std::string_view path, int64_t new_size) {
  // Truncating the user's real file would be destructive, so a host folder
  // cannot shrink.
  if (host_root_) throw std::logic_error("shrink_file needs the in-memory tree");
  if (new_size < 0) throw std::invalid_argument("negative size");
  Node* node = find(parse_or_throw(path));
  if (node == nullptr || node->is_folder) throw std::invalid_argument("no such file");
  // Only shrinks: a size at or above the current length leaves the file as it is.
  if (static_cast<uint64_t>(new_size) < node->bytes->size()) {
    node->bytes->resize(static_cast<size_t>(new_size));
  }
}

}  // namespace sim
