// The midpoint kernel K(a, b, c, d): the value halfway between b and c, with a
// the sample before b and d the sample after c; weights −3, 19, 19, −3 (/32).
#pragma once

#include <cstdint>

namespace plugin {

// 8-bit: t = 19(b + c) − 3(a + d) + 15, shifted right by 5 with sign, clamped.
// The 15 makes an exact half round down.
inline std::uint8_t EdgeMidpoint8(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  const std::int32_t t = 19 * (std::int32_t(b) + c) - 3 * (std::int32_t(a) + d) + 15;
  const std::int32_t v = t >> 5;
  return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// Float, edge form: every sum and product rounded to single precision.
inline float EdgeMidpointFloat(float a, float b, float c, float d) {
  const float outer = (a + d) * -0.09375f;
  const float inner = (b + c) * 0.59375f;
  return outer + inner;
}

// Float, interior form, from the carried products of the four samples:
// T(j) = 3 s[j] and A(j) = 16 s[j] + T(j) (A(1) = 19 s[1] as one product).
inline float InteriorMidpointFloat(float tBefore, float aFirst, float aSecond, float tAfter) {
  float v = aFirst - tBefore;
  v = v + aSecond;
  v = v - tAfter;
  return v * 0.03125f;
}
inline float TripleFloat(float s) { return s * 3.0f; }
inline float WeightedFloat(float s) { return s * 16.0f + TripleFloat(s); }
inline float WeightedFirstFloat(float s) { return s * 19.0f; }

}  // namespace plugin
