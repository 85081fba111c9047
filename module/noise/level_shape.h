// What one level adds for a random byte j, in closed form:
// ((j >> shift) AND mask) − half. The additive style's level L is j >> L, the
// centred style's (j AND (255 >> L)) − (128 >> L); equal, entry by entry, to
// the level's offset table.
#pragma once

#include <cstdint>

#include "noise/noise.h"

namespace plugin {

struct LevelShape {
  std::int32_t shift;
  std::int32_t mask;
  std::int32_t half;
};

constexpr LevelShape ShapeOfLevel(NoiseStyle style, std::int32_t level) {
  return style == NoiseStyle::additive ? LevelShape{level, 255 >> level, 0} : LevelShape{0, 255 >> level, 128 >> level};
}

constexpr std::int32_t LevelOffset(const LevelShape& shape, std::uint8_t j) {
  return ((j >> shape.shift) & shape.mask) - shape.half;
}

// Every offset is scaled by the single nearest 1/255 in float fields.
constexpr float kFloatOffsetScale = 1.0f / 255.0f;

}  // namespace plugin
