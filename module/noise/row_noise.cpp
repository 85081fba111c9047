// One level added row by row through the level's offset table.
#include "noise/generator.h"
#include "noise/level_shape.h"

namespace plugin {

// Draws once per row, top row first, whatever the column count. The order fixes which run each row
// gets.
void AddRowNoise8(std::uint8_t* field, std::int32_t rowCount, std::int32_t columnCount, std::int32_t rowStride,
                  const std::uint8_t* randomTable, const OffsetTable& offsetTable, RandomDraw draw) {
  for (std::int32_t r = 0; r < rowCount; ++r) {
    // The start is 0 to 8191, so the table must hold at least 8191 + columnCount bytes.
    const std::uint8_t* run = randomTable + (draw() & 0x1FFF);
    std::uint8_t* row = field + std::ptrdiff_t(r) * rowStride;
    for (std::int32_t c = 0; c < columnCount; ++c) {
      // Offsets from BuildOffsetTable lie between −128 and 255, so the sum stays within −128 to
      // 510 and fits 16 bits before the clamp.
      const std::int16_t sum = static_cast<std::int16_t>(row[c] + offsetTable[run[c]]);
      row[c] = static_cast<std::uint8_t>(sum < 0 ? 0 : (sum > 255 ? 255 : sum));
    }
  }
}

void AddRowNoiseFloat(float* field, std::int32_t rowCount, std::int32_t columnCount, std::int32_t rowStride,
                      const std::uint8_t* randomTable, const OffsetTable& offsetTable, RandomDraw draw) {
  for (std::int32_t r = 0; r < rowCount; ++r) {
    const std::uint8_t* run = randomTable + (draw() & 0x1FFF);
    float* row = field + std::ptrdiff_t(r) * (rowStride / 4);
    for (std::int32_t c = 0; c < columnCount; ++c) {
      // Float sums are not clamped, unlike the 8-bit ones.
      const float offset = static_cast<float>(offsetTable[run[c]]) * kFloatOffsetScale;
      row[c] = row[c] + offset;
    }
  }
}

}  // namespace plugin
