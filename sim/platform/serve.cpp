/*
 * Copies a caller's string for the trace, stopping at its NUL or at `limit`.
 */
#include "sim/platform/serve.h"

namespace sim {

std::string traced_string(const char* text, size_t limit) {
  if (text == nullptr) return "(null)";
  size_t n = 0;
  while (n < limit && text[n] != '\0') ++n;
  return std::string(text, n);
}

}  // namespace sim
