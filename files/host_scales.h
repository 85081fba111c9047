// Samples between the picture's scales (picture.h), which are the files', and
// the host's (host_interface.h): the one conversion a run makes of its planes.
//
// The host holds 16-bit samples on 0..32768; files use 0..65535. Both ways
// round to the nearest value, so every host value survives a round trip.
// Lab a* and b* planes are stored signed in files, with 0 at the host's
// neutral (16384, 0.5). 8-bit samples and float samples other than Lab are
// the same on both.
#pragma once

#include <algorithm>
#include <cstdint>

#include "files/picture.h"
#include "host/host_interface.h"

namespace orvel {

using host::kHostMax16;
using host::kHostNeutral16;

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

// Float CIELab: the host holds L* / 100 and 0.5 + a* / 256; files L* and a*.
constexpr float HostToFileLightnessFloat(float host) { return host * 100.0f; }
constexpr float FileToHostLightnessFloat(float file) { return file / 100.0f; }
constexpr float HostToFileLabFloat(float host) { return (host - 0.5f) * 256.0f; }
constexpr float FileToHostLabFloat(float file) { return file / 256.0f + 0.5f; }

// One sample of a plane of this scale, from the picture to the host and back.
constexpr std::uint16_t PictureToHost16(std::uint16_t v, PlaneScale scale) {
  return scale == PlaneScale::labChroma ? FileToHostLab16(std::int16_t(FlipLabSign16(v))) : FileToHost16(v);
}
constexpr std::uint16_t HostToPicture16(std::uint16_t v, PlaneScale scale) {
  return scale == PlaneScale::labChroma ? FlipLabSign16(std::uint16_t(HostToFileLab16(v))) : HostToFile16(v);
}
constexpr float PictureToHostFloat(float v, PlaneScale scale) {
  return scale == PlaneScale::labChroma      ? FileToHostLabFloat(v)
         : scale == PlaneScale::labLightness ? FileToHostLightnessFloat(v)
                                             : v;
}
constexpr float HostToPictureFloat(float v, PlaneScale scale) {
  return scale == PlaneScale::labChroma      ? HostToFileLabFloat(v)
         : scale == PlaneScale::labLightness ? HostToFileLightnessFloat(v)
                                             : v;
}

}  // namespace orvel
