// Text from outside (card file names, scenario bytes, paths given on the
// command line) as it may be shown on a terminal: every byte outside
// printable ASCII becomes \xNN, so no escape sequence, newline or stray
// byte reaches the terminal.
#pragma once

#include <string>
#include <string_view>

namespace cli {

std::string printable(std::string_view text);

}  // namespace cli
