// The help's two-column rows, shared by the tables that make the help
// (options, scenario verbs).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace cli {

// "  LEFT   first line of help\n" with LEFT padded to `column` (at least one
// blank after it), then each further line of `help` (lines joined by '\n')
// indented to the same column. An empty help gives "  LEFT\n".
std::string help_row(std::string left, size_t column, std::string_view help);

// `text` broken into lines of at most `width` characters at blanks, each
// ending in '\n'.
std::string wrap(std::string_view text, size_t width);

}  // namespace cli
