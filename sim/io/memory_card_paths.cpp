// The card's path rules: "ms0:/" in any letter case, components never
// climbing with "..", and the key that names a file or folder in the maps.
#include "sim/io/memory_card.h"

#include <cstring>
#include <stdexcept>

namespace sim {

namespace {

constexpr std::string_view DEVICE_PREFIX = "ms0:/";

}  // namespace

std::optional<MemoryCard::Components> MemoryCard::parse(std::string_view path) {
  if (path.size() > static_cast<size_t>(MAX_PATH_BYTES) || path.size() < DEVICE_PREFIX.size()) {
    return std::nullopt;
  }
  for (size_t i = 0; i < DEVICE_PREFIX.size(); ++i) {
    char c = path[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != DEVICE_PREFIX[i]) return std::nullopt;
  }
  Components components;
  size_t start = DEVICE_PREFIX.size();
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

}  // namespace sim
