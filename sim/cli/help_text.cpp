#include "sim/cli/help_text.h"

#include <algorithm>

namespace cli {

std::string help_row(std::string left, size_t column, std::string_view help) {
  if (help.empty()) return "  " + left + "\n";
  left.resize(std::max(left.size() + 1, column), ' ');
  std::string text;
  bool first = true;
  while (!help.empty()) {
    const size_t end = std::min(help.find('\n'), help.size());
    text += first ? "  " + left : std::string(2 + column, ' ');
    text += std::string(help.substr(0, end)) + "\n";
    help.remove_prefix(std::min(end + 1, help.size()));
    first = false;
  }
  return text;
}

}  // namespace cli
