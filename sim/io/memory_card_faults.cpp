// The card's faults and quirks, injected by tests and scenarios: the card
// pulled out, failing reads, short reads and odd listing attributes.
#include "sim/io/memory_card.h"

namespace sim {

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

void MemoryCard::shape_reads(std::vector<uint32_t> caps) {
  read_caps_ = std::move(caps);
  next_read_cap_ = 0;
}

void MemoryCard::set_listed_attributes(std::string_view path, uint32_t attributes) {
  listed_attributes_[key_of(parse_or_throw(path))] = attributes;
}

}  // namespace sim
