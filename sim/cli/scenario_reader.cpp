// Reading a scenario line by line: each line's place, time and verb checked
// as it is read.
#include <cstdio>
#include <filesystem>

#include "sim/cli/scenario_parsing.h"

namespace cli {

ScenarioReader::~ScenarioReader() {
  // Only a reader opened from a path holds a FILE to close.
  if (file_ != nullptr) std::fclose(file_);
}

bool ScenarioReader::open(const std::filesystem::path& path, std::string* error) {
  name_ = path.string();
  std::error_code ec;
  // A folder is refused before fopen is tried, and file_ stays null for it.
  if (std::filesystem::is_directory(path, ec) ||
      (file_ = std::fopen(path.c_str(), "rb")) == nullptr) {
    *error = name_ + ": cannot read the scenario";
    return false;
  }
  // Only a regular file can be rewound; a pipe or device still opens but can be read once.
  rereadable_ = std::filesystem::is_regular_file(path, ec);
  return true;
}

void ScenarioReader::open_text(std::string text, std::string file) {
  text_ = std::move(text);
  name_ = std::move(file);
  rereadable_ = true;
}

int ScenarioReader::next_byte() {
  // Skips stdio's per-call locking; file_ is private to this reader.
  if (file_ != nullptr) return getc_unlocked(file_);
  // Casting to unsigned char keeps a byte of 0xFF apart from EOF.
  return text_at_ < text_.size() ? static_cast<unsigned char>(text_[text_at_++]) : EOF;
}

bool ScenarioReader::read_line(bool* too_long) {
  line_.clear();
  *too_long = false;
  int c = next_byte();
  // EOF before any byte means no line. An empty line still returns true, and a last line without a
  // newline is returned too.
  if (c == EOF) return false;
  for (; c != EOF && c != '\n'; c = next_byte()) {
    // The size is checked before each byte is added, so a line of exactly MAX_LINE_BYTES bytes
    // fits; the next byte makes it too long, and nothing more of it is read.
    if (line_.size() == MAX_LINE_BYTES) {
      // The rest is not read: /dev/zero has no end.
      *too_long = true;
      return true;
    }
    line_ += static_cast<char>(c);
  }
  return true;
}

bool ScenarioReader::rewind() {
  if (!rereadable_) return false;
  if (file_ != nullptr) {
    if (std::fseek(file_, 0, SEEK_SET) != 0) return false;
    // clearerr drops the end-of-file flag left by the first pass, so the next read starts afresh.
    std::clearerr(file_);
  }
  text_at_ = 0;
  // Line numbers and the previous time restart, so the second pass reports the same places as the
  // check did.
  number_ = 0;
  previous_ = 0;
  return true;
}

bool ScenarioReader::next(ScenarioLine* out, std::string* error) {
  error->clear();
  bool too_long = false;
  while (read_line(&too_long)) {
    // Every line read is counted, blanks included.
    ++number_;
    auto fail = [&](const std::string& what) {
      *error = name_ + ":" + std::to_string(number_) + ": " + what;
      return false;
    };
    // A too-long line ends reading; its unread rest would otherwise be taken as following lines.
    if (too_long) {
      return fail("the line is longer than " + std::to_string(MAX_LINE_BYTES) + " bytes");
    }
    std::vector<Token> tokens;
    std::string problem;
    if (!tokenize(line_, &tokens, &problem)) return fail(problem);
    if (tokens.empty()) continue;
    double seconds = 0;
    if (tokens[0].quoted || !parse_seconds(tokens[0].text, &seconds)) {
      return fail("'" + tokens[0].text + "' is not a time in seconds");
    }
    if (seconds < previous_) {
      return fail("time " + tokens[0].text + " is before the line above it");
    }
    previous_ = seconds;
    if (tokens.size() < 2) return fail("a verb must follow the time");
    ScenarioLine line;
    line.number = number_;
    line.time = sim::seconds(seconds);
    line.verb_name = tokens[1].text;
    line.args.assign(tokens.begin() + 2, tokens.end());
    for (const Token& t : line.args) {
      int32_t number = 0;
      const bool decimal = t.text.find_first_not_of("-0123456789") == std::string::npos;
      if (!t.quoted && decimal && parse_int32(t.text, &number)) {
        line.trace_args.emplace_back(number);
      } else {
        line.trace_args.emplace_back(t.text);
      }
    }
    if (tokens[1].quoted || !parse_verb(&line, &problem)) {
      return fail(tokens[1].quoted ? "a verb is not quoted" : problem);
    }
    *out = std::move(line);
    return true;
  }
  // A read error is told apart from the end: it names the line that could not be read.
  if (file_ != nullptr && std::ferror(file_)) {
    *error = name_ + ":" + std::to_string(number_ + 1) + ": cannot read the scenario";
  }
  return false;
}

bool check_scenario(ScenarioReader& reader, std::string* error) {
  ScenarioLine line;
  // Reads until the end or the first mistake; next sets error only on a mistake.
  while (reader.next(&line, error)) {
  }
  return error->empty();
}

bool parse_scenario(const std::string& text, const std::string& file, Scenario* out,
                    std::string* error) {
  out->file = file;
  out->lines.clear();
  ScenarioReader reader;
  // The text is copied into the reader, which parses it line by line like a file.
  reader.open_text(text, file);
  ScenarioLine line;
  while (reader.next(&line, error)) out->lines.push_back(std::move(line));
  return error->empty();
}

}  // namespace cli
