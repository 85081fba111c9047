// The sample scales of the three depths and the one conversion between them.
#pragma once

#include <cstdint>

namespace plugin {

// 8-bit noise value to the 16-bit scale 0..32768, rounded to nearest.
constexpr std::uint16_t Widen8To16(std::int32_t v) { return static_cast<std::uint16_t>((v * 32768 + 127) / 255); }

static_assert(Widen8To16(0) == 0 && Widen8To16(1) == 129 && Widen8To16(64) == 8224);
static_assert(Widen8To16(127) == 16320 && Widen8To16(128) == 16448);
static_assert(Widen8To16(254) == 32639 && Widen8To16(255) == 32768);

// What the plain filter writes into the two colour planes of a Lab document.
constexpr std::uint16_t kNeutral16 = 16384;
constexpr float kNeutralFloat = 0.5f;

enum class Depth : std::int32_t { bits8 = 8, bits16 = 16, bits32 = 32 };

constexpr bool IsSupportedDepth(std::int32_t bitsPerSample) {
  return bitsPerSample == 8 || bitsPerSample == 16 || bitsPerSample == 32;
}

}  // namespace plugin
