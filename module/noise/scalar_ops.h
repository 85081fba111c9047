// Scalar forms of the per-sample operations the strip passes use for the
// columns that do not fill a whole vector.
#pragma once

#include <cstdint>

#include "noise/level_shape.h"
#include "noise/midpoint.h"
#include "noise/refine.h"

namespace plugin {

// Carries the operation names the vector sets use, so templates such as Midpoint accept either.
// The three midpoint forms are one function here, because integer arithmetic gives the same result
// however the products are grouped.
struct ScalarBytes {
  static std::int32_t RefineLine(std::uint8_t* line, std::int32_t n, std::int32_t fullCount, std::int32_t step) {
    return RefineLine8(line, n, fullCount, step);
  }
  static std::uint8_t Edge(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    return EdgeMidpoint8(a, b, c, d);
  }
  static std::uint8_t Interior(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    return EdgeMidpoint8(a, b, c, d);
  }
  static std::uint8_t InteriorFirst(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    return EdgeMidpoint8(a, b, c, d);
  }
  static std::uint8_t AddLevel(std::uint8_t sample, std::uint8_t j, const LevelShape& shape) {
    // Added in 32 bits and then clamped, so 250 + 10 gives 255 instead of wrapping to 4.
    const std::int32_t v = sample + LevelOffset(shape, j);
    return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
  }
};

// Here the three midpoint forms can round differently, so the caller must choose by the position
// in the line.
struct ScalarFloats {
  static std::int32_t RefineLine(float* line, std::int32_t n, std::int32_t fullCount, std::int32_t step) {
    return RefineLineFloat(line, n, fullCount, step);
  }
  static float Edge(float a, float b, float c, float d) { return EdgeMidpointFloat(a, b, c, d); }
  static float Interior(float a, float b, float c, float d) {
    // Forms afresh the products that FillInteriorFloat carries along, with the same operations, so
    // both round alike.
    return InteriorMidpointFloat(TripleFloat(a), WeightedFloat(b), WeightedFloat(c), TripleFloat(d));
  }
  // Position 3 of a line: A(1) is the single product 19 × s[1].
  static float InteriorFirst(float a, float b, float c, float d) {
    return InteriorMidpointFloat(TripleFloat(a), WeightedFirstFloat(b), WeightedFloat(c), TripleFloat(d));
  }
  static float AddLevel(float sample, std::uint8_t j, const LevelShape& shape) {
    // Converts, scales, then adds, in the same order as AddRowNoiseFloat, and likewise does not
    // clamp.
    const float offset = static_cast<float>(LevelOffset(shape, j)) * kFloatOffsetScale;
    return sample + offset;
  }
};

}  // namespace plugin
