/*
 * Lays out the help text. help_row puts one option or verb beside its help lines, padding the left
 * column and indenting each further line to the same column. wrap packs blank-separated words
 * greedily into lines no wider than the given width.
 */
#include "sim/cli/help_text.h"

#include <algorithm>

namespace cli {

std::string help_row(std::string left, size_t column, std::string_view help) {
  if (help.empty()) return "  " + left + "\n";
  // Pads to the column, or one blank past a longer left side: "--ms0 DIR" (9 characters) at column
  // 19 becomes 19 wide, while a 19-character left side becomes 20.
  left.resize(std::max(left.size() + 1, column), ' ');
  std::string text;
  bool first = true;
  while (!help.empty()) {
    // With no newline left, find returns npos, so min makes the last line run to the end of help.
    const size_t end = std::min(help.find('\n'), help.size());
    text += first ? "  " + left : std::string(2 + column, ' ');
    text += std::string(help.substr(0, end)) + "\n";
    help.remove_prefix(std::min(end + 1, help.size()));
    first = false;
  }
  return text;
}

std::string wrap(std::string_view text, size_t width) {
  std::string out, line;
  while (!text.empty()) {
    const size_t blank = std::min(text.find(' '), text.size());
    const std::string_view word = text.substr(0, blank);
    text.remove_prefix(std::min(blank + 1, text.size()));
    // A word is only moved to a new line when the line already holds something, so a word longer
    // than width still gets a line of its own.
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      out += line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + std::string(word);
  }
  if (!line.empty()) out += line + "\n";
  return out;
}

}  // namespace cli
