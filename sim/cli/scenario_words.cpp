// The words of a scenario line: its tokens, times, numbers and button words.
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string_view>

#include "sim/cli/scenario_parsing.h"
#include "sim/controller/button_names.h"

namespace cli {
namespace {

// Longer than any run anyone waits for, and far inside the tick counter.
constexpr double MAX_SECONDS = 1e9;

}  // namespace

bool tokenize(const std::string& line, std::vector<Token>* out, std::string* error) {
  size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    if (c == '#') break;
    Token token;
    if (c == '"') {
      token.quoted = true;
      ++i;
      bool closed = false;
      while (i < line.size()) {
        const char d = line[i++];
        if (d == '"') {
          closed = true;
          break;
        }
        if (d == '\\' && i < line.size() && (line[i] == '"' || line[i] == '\\')) {
          token.text += line[i++];
        } else {
          token.text += d;
        }
      }
      if (!closed) {
        *error = "unclosed string";
        return false;
      }
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' &&
             line[i] != '#') {
        token.text += line[i++];
      }
    }
    out->push_back(std::move(token));
  }
  return true;
}

bool parse_seconds(const std::string& text, double* out) {
  bool digits = false, point = false;
  for (char c : text) {
    if (std::isdigit(static_cast<unsigned char>(c))) {
      digits = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  if (!digits) return false;
  *out = std::strtod(text.c_str(), nullptr);
  return *out <= MAX_SECONDS;
}

bool parse_int32(const std::string& text, int32_t* out) {
  if (text.empty()) return false;
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(begin, &end, hex ? 16 : 10);
  if (errno != 0 || *end != '\0' || std::isspace(static_cast<unsigned char>(text[0])) ||
      text[0] == '+' || (hex && text[2] == '-')) {
    return false;
  }
  if (value < INT32_MIN || value > UINT32_MAX) return false;
  *out = static_cast<int32_t>(static_cast<uint32_t>(value));
  return true;
}

bool parse_buttons(const std::string& text, uint32_t* out) {
  if (text == "none") {
    *out = 0;
    return true;
  }
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    int32_t word = 0;
    if (!parse_int32(text, &word)) return false;
    *out = static_cast<uint32_t>(word);
    return true;
  }
  uint32_t word = 0;
  std::string name;
  std::istringstream parts(text);
  bool any = false;
  while (std::getline(parts, name, '+')) {
    const sim::ButtonName* button = sim::find_button(std::string_view(name));
    if (button == nullptr) return false;
    word |= button->mask;
    any = true;
  }
  if (!any || text.back() == '+') return false;
  *out = word;
  return true;
}

}  // namespace cli
