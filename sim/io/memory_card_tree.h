// The card's in-memory tree, for the parts of the card that walk it: a
// folder lists its entries in insertion order; a file's bytes are shared
// with the descriptors open on it, so a shrink shows through them.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sim/io/memory_card.h"

namespace sim {

struct MemoryCard::Node {
  std::string name;
  bool is_folder = true;
  Bytes bytes;                                  // files only
  std::vector<std::unique_ptr<Node>> children;  // folders only, in insertion order

  Node* child(std::string_view wanted) const {
    for (const auto& c : children) {
      if (c->name == wanted) return c.get();
    }
    return nullptr;
  }
};

}  // namespace sim
