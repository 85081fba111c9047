// The colour table: per plane, a 256-entry blend from the background colour
// (noise 0) to the foreground colour (noise 255), used at 8 bits per sample.
#pragma once

#include <cstdint>

#include "host_abi/filter_globals.h"

namespace plugin {

constexpr std::int32_t kColorTablePlanes = 4;
constexpr std::int32_t kColorTableEntries = 256;
constexpr std::int32_t kColorTableBytes8 = kColorTablePlanes * kColorTableEntries;

// Entry for noise value a between background b and foreground f; the sum
// exceeds the int16 range, so it is formed in 32 bits.
constexpr std::uint8_t ColorTableEntry(std::int32_t a, std::int32_t b, std::int32_t f) {
  return static_cast<std::uint8_t>((a * f + (255 - a) * b + 127) / 255);
}
static_assert(ColorTableEntry(0, 10, 20) == 10 && ColorTableEntry(12, 10, 20) == 10);
static_assert(ColorTableEntry(13, 10, 20) == 11 && ColorTableEntry(127, 10, 20) == 15);
static_assert(ColorTableEntry(128, 10, 20) == 15 && ColorTableEntry(242, 10, 20) == 19);
static_assert(ColorTableEntry(243, 10, 20) == 20 && ColorTableEntry(255, 10, 20) == 20);

// True when every entry of a 256-entry plane table is the blend of its first
// (background) and last (foreground) entries, as BuildColorTable writes it.
// The writers then compute the blend instead of looking it up.
bool IsBlendTable(const std::uint8_t* planeTable);

// Fills all four sub-tables from the host's colours; does nothing unless the
// document has 8 bits per sample.
void BuildColorTable(GlobalsHandle globals);

// How many leading planes go through the colour table at 8 bits per sample.
constexpr std::int32_t ColorPlaneCount(std::int16_t colorMode, std::int16_t planeCount) {
  switch (static_cast<ColorMode>(colorMode)) {
    case ColorMode::rgb:
    case ColorMode::hsl:
    case ColorMode::hsb:
    case ColorMode::lab:
      return 3;
    case ColorMode::cmyk:
      return 4;
    case ColorMode::multichannel:
      return planeCount < 4 ? planeCount : 4;
    case ColorMode::duotone:
    default:
      return 1;
  }
}
static_assert(ColorPlaneCount(3, 4) == 3 && ColorPlaneCount(4, 4) == 4 && ColorPlaneCount(7, 2) == 2);
static_assert(ColorPlaneCount(7, 6) == 4 && ColorPlaneCount(8, 1) == 1 && ColorPlaneCount(12, 3) == 1);

}  // namespace plugin
