// What the scenario's reader and its verbs share: the words of a line and
// the verb table's parse. (The public side is scenario.h.)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/cli/scenario.h"

namespace cli {

// Splits a line into tokens, dropping the comment. False on an unclosed quote.
bool tokenize(const std::string& line, std::vector<Token>* out, std::string* error);
// Decimal seconds: digits, optionally a point and more digits.
bool parse_seconds(const std::string& text, double* out);
// A 32-bit word in decimal (signed) or hex (0x...), as a C caller would write it.
bool parse_int32(const std::string& text, int32_t* out);

// Fills the line's action from its verb and arguments through the verb
// table. False, with `error` set (without the place), on a mistake.
bool parse_verb(ScenarioLine* line, std::string* error);

}  // namespace cli
