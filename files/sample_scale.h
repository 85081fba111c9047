// Conversions between the host's sample scales and the ones files use.
//
// The host holds 16-bit samples on 0..32768; files use 0..65535. Both ways
// round to the nearest value, so every host value survives a round trip.
// Lab a* and b* planes are stored signed in files, with 0 at the host's
// neutral (128, 16384, 0.5).
#pragma once

#include <algorithm>
#include <cstdint>

#include "host/host_interface.h"

namespace orvel {

using standin::kHostMax16;
using standin::kHostNeutral16;

// Host 0..32768 to file 0..65535. A half (only at 16384) rounds up. Host
// values above 32768, which only a difference over such samples could make,
// saturate.
constexpr std::uint16_t HostToFile16(std::uint16_t host) {
  const std::uint32_t v = (std::uint32_t(host) * 65535u + 16384u) / 32768u;
  return std::uint16_t(std::min<std::uint32_t>(v, 65535u));
}

// File 0..65535 to host 0..32768. 65535 is odd, so no half occurs.
constexpr std::uint16_t FileToHost16(std::uint16_t file) {
  return std::uint16_t((std::uint32_t(file) * 32768u + 32767u) / 65535u);
}

// 8-bit CIELab a*/b*: a signed byte in the file, host = file + 128.
constexpr std::uint8_t HostToFileLab8(std::uint8_t host) { return std::uint8_t(host ^ 0x80u); }
constexpr std::uint8_t FileToHostLab8(std::uint8_t file) { return std::uint8_t(file ^ 0x80u); }

// 16-bit CIELab a*/b*: signed, 256 per unit of a*; the host has 128 per unit
// around 16384. Host 32768 (a* = +128) is one past the file's largest value
// and saturates to 32767, which reads back as 32768.
constexpr std::int16_t HostToFileLab16(std::uint16_t host) {
  const std::int32_t v = (std::int32_t(host) - kHostNeutral16) * 2;
  return std::int16_t(std::clamp<std::int32_t>(v, -32768, 32767));
}
constexpr std::uint16_t FileToHostLab16(std::int16_t file) {
  const std::int32_t v = (std::int32_t(file) + 32768 + 1) / 2;  // halves round up
  return std::uint16_t(std::min<std::int32_t>(v, kHostMax16));
}

// 16-bit ICC Lab (read only): unsigned with 32768 for a* = 0, like the
// host's neutral on the 0..65535 scale.
constexpr std::uint16_t FileToHostIccLab16(std::uint16_t file) { return FileToHost16(file); }

// Float Lab: L stays as the host holds it (1.0 is L* = 100); a* and b* are
// stored as offsets from the host's neutral 0.5, so +-0.5 is +-128.
constexpr float HostToFileLabFloat(float host) { return host - 0.5f; }
constexpr float FileToHostLabFloat(float file) { return file + 0.5f; }

// Depth conversions of a run's input (--depth). The 8-to-16 step is the one
// the module itself uses for noise samples.
using standin::Widen8To16;
constexpr std::uint8_t Narrow16To8(std::uint16_t v) {
  return std::uint8_t(std::min<std::uint32_t>((std::uint32_t(v) * 255u + 16384u) / 32768u, 255u));
}

}  // namespace orvel
