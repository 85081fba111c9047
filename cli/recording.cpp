/*
 * Turns lists of keys and 32-bit integers into recording text and back. Reading runs from
 * ReadRecording, which loads a file of limited size, through ParseRecording, which checks the
 * header and splits the lines, to ParseInt32Bits for each number; only ReadRecording insists on a
 * seed. Both directions keep a key's high byte first, and an empty Problem means success.
 */
#include "cli/recording.h"

#include <sstream>

#include "files/image_files.h"

namespace orvel {

std::string KeyText(std::uint32_t key) {
  std::string text(4, ' ');
  // The high byte comes first: 0x466C5273 becomes "FlRs".
  for (int i = 0; i < 4; ++i) text[std::size_t(i)] = char((key >> (24 - 8 * i)) & 0xFF);
  return text;
}

std::string FormatRecording(const RecordedItems& items) {
  std::string text = std::string(kRecordingHeader) + "\n";
  for (const auto& [key, value] : items) {
    // The seed is unsigned, as the command prints it.
    const std::string number = key == kSeedKey ? std::to_string(std::uint32_t(value)) : std::to_string(value);
    text += KeyText(key) + " " + number + "\n";
  }
  return text;
}

bool ParseInt32Bits(const std::string& text, std::uint32_t& value) {
  // The longest accepted text is "-2147483648", 11 characters, so v cannot overflow its 64 bits
  // below.
  if (text.empty() || text.size() > 11) return false;
  std::size_t i = 0;
  const bool negative = text[0] == '-';
  if (negative) i = 1;
  if (i == text.size()) return false;
  std::uint64_t v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + std::uint64_t(text[i] - '0');
  }
  if (negative ? v > 2147483648u : v > 4294967295u) return false;
  // Negative values keep their two's complement bits: "-1" gives 4294967295.
  value = negative ? std::uint32_t(-std::int64_t(v)) : std::uint32_t(v);
  return true;
}

host::Problem ParseRecording(const std::string& text, RecordedItems& items) {
  items.clear();
  std::istringstream in(text);
  std::string line;
  int number = 0;
  bool header = false;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!header) {
      if (line != kRecordingHeader) return "line 1 is not \"" + std::string(kRecordingHeader) + "\"";
      header = true;
      continue;
    }
    if (line.empty() || line[0] == '#') continue;
    std::uint32_t value = 0;
    const std::size_t space = line.find(' ');
    // The first space must follow exactly four characters, which also guarantees that substr(5)
    // starts within the line or at its end.
    if (space != 4 || !ParseInt32Bits(line.substr(5), value)) {
      return "line " + std::to_string(number) + " is not a four-character key and a 32-bit integer";
    }
    std::uint32_t key = 0;
    // The cast to an unsigned byte stops a negative char from setting the higher bits of the key.
    for (int i = 0; i < 4; ++i) key = key << 8 | std::uint8_t(line[std::size_t(i)]);
    items.emplace_back(key, std::int32_t(value));
  }
  if (!header) return "the file is empty";
  return {};
}

host::Problem ReadRecording(const std::string& path, RecordedItems& items) {
  std::vector<std::uint8_t> bytes;
  if (host::Problem problem = ReadInput(path, bytes, kMaxRecordingBytes,
                                        "a recording can be (" + std::to_string(kMaxRecordingBytes) + " bytes)")) {
    return problem;
  }
  if (host::Problem problem = ParseRecording(std::string(bytes.begin(), bytes.end()), items)) return problem;
  for (const auto& item : items) {
    if (item.first == kSeedKey) return {};
  }
  return "it holds no seed (no line \"" + KeyText(kSeedKey) + " N\")";
}

}  // namespace orvel
