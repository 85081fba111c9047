// What a random byte adds at each level of each style.
#include "noise/generator.h"

namespace plugin {

OffsetTable BuildOffsetTable(NoiseStyle style, std::int32_t level) {
  OffsetTable table{};
  for (std::int32_t j = 0; j < 256; ++j) {
    const std::int32_t offset = style == NoiseStyle::additive ? j >> level : (j & (255 >> level)) - (128 >> level);
    table[std::size_t(j)] = static_cast<std::int16_t>(offset);
  }
  return table;
}

}  // namespace plugin
