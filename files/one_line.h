// Messages are one line on stderr, whatever a library or an argument put in
// them: runs of line breaks and tabs (with the spaces after them) become one
// space, other control characters '?'.
#pragma once

#include <string>

namespace orvel {

// What a step answers when it was asked to stop.
constexpr const char* kCancelled = "cancelled";

inline std::string OneLine(const std::string& text) {
  std::string line;
  bool broken = false;  // after a line break, until the next text
  for (const char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == '\n' || c == '\r' || c == '\t' || c == '\v' || c == '\f') {
      broken = true;
      continue;
    }
    if (broken && c == ' ') continue;
    if (broken && !line.empty() && line.back() != ' ') line.push_back(' ');
    broken = false;
    line.push_back(c < 0x20 || c == 0x7F ? '?' : ch);
  }
  return line;
}

}  // namespace orvel
