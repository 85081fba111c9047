// Recorded parameters in a small text file, as the editor's scripting would
// keep them for a step:
//
//   orvel-recording 1
//   FlRs 3141592653
//
// The first line names the format and its version. Every further line is a
// four-character key and a 32-bit integer in decimal (signed, or unsigned up
// to 4294967295); blank lines and lines starting with '#' are skipped. The
// module records one key, FlRs, the seed of the run. Items are handed back in
// file order.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/host_interface.h"
#include "host/problem.h"

namespace orvel {

using RecordedItems = std::vector<std::pair<std::uint32_t, std::int32_t>>;

using host::kSeedKey;
constexpr const char* kRecordingHeader = "orvel-recording 1";

std::string KeyText(std::uint32_t key);
std::string FormatRecording(const RecordedItems& items);
// Answers "" or the reason, with the line number.
host::Problem ParseRecording(const std::string& text, RecordedItems& items);
// Reads a recording to replay: a small file (at most kMaxRecordingBytes)
// that must hold the seed.
host::Problem ReadRecording(const std::string& path, RecordedItems& items);
constexpr std::uint64_t kMaxRecordingBytes = 65536;

// A decimal 32-bit value, signed or unsigned; false when it is not one.
bool ParseInt32Bits(const std::string& text, std::uint32_t& value);

}  // namespace orvel
