// The host folder that backs the card: a card path resolved inside it and
// never outside, symlinks included, and its folders listed in byte order.
#include "sim/io/memory_card.h"

#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include "sim/errors.h"

namespace sim {

namespace fs = std::filesystem;

namespace {

bool is_inside(const fs::path& real, const fs::path& root) {
  const std::string& r = root.native();
  const std::string& p = real.native();
  if (p == r) return true;
  // A canonical root of "/" already ends in the separator.
  std::string prefix = r.back() == '/' ? r : r + '/';
  return p.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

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

void MemoryCard::use_host_folder(const fs::path& root) {
  fs::path real = fs::canonical(root);  // throws when missing
  if (!fs::is_directory(real)) throw std::invalid_argument("not a folder: " + root.string());
  host_root_ = real;
}

// Resolves symlinks before judging, so a link leading out is refused rather
// than followed.
int32_t MemoryCard::resolve_on_host(const Components& components, fs::path* real) const {
  fs::path mapped = *host_root_;
  for (const auto& c : components) mapped /= c;
  std::error_code error;
  fs::path resolved = fs::weakly_canonical(mapped, error);
  if (error) return ERROR_NOT_FOUND;
  if (!is_inside(resolved, *host_root_)) return ERROR_BAD_PATH;
  *real = resolved;
  return 0;
}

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
  if (error) return ERROR_IO;
  // std::string compares as unsigned bytes, which is the order the card uses.
  std::sort(found.begin(), found.end(),
            [](const Listed& a, const Listed& b) { return a.name < b.name; });
  for (auto& entry : found) out->push_back(std::move(entry));
  return 0;
}

bool MemoryCard::remove_on_host(const Components& components) {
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

}  // namespace sim
