/*
 * Plans how large a pattern to draw for a look, enlarges the drawn one to the picture's area, and
 * holds the ready-made ramps. PlanSide settles each side, and PatternFor, LookBytes and
 * EnlargePattern all go by it, so that the canvas, the memory counted and the enlarged field
 * agree. A caller has PatternFor's canvas drawn first, then hands it to EnlargePattern with the
 * same scale and area. No state is kept between calls.
 */
#include "look/look.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "noise/refine.h"

namespace orvel {

bool IsEditorLook(const Look& look) { return look.scale == 1 && !look.ramp && !look.fine && !look.levels; }

namespace {

RampStop Stop(double percent, std::uint32_t rgb) {
  return {percent, {std::uint8_t(rgb >> 16), std::uint8_t(rgb >> 8), std::uint8_t(rgb), 255}};
}

// Three planes, so the 255 that Stop puts fourth is not one of the ramp's values.
Ramp RgbRamp(std::initializer_list<RampStop> stops) { return {stops, 3}; }

// The pattern's levels mostly lie between 30 % and 70 % (its mean is near 48 %),
// so the ramps change most there.
Ramp Sky() {
  return RgbRamp({Stop(0, 0x163d82), Stop(38, 0x2f6bc4), Stop(50, 0x8fb8e8), Stop(60, 0xe4eef9), Stop(100, 0xffffff)});
}
Ramp Fire() {
  return RgbRamp({Stop(0, 0x000000), Stop(34, 0x3c0500), Stop(45, 0xa01a00), Stop(55, 0xf06000), Stop(65, 0xffc020),
                  Stop(100, 0xfffbe8)});
}
// Dark veins where the pattern crosses its middle level, as contour lines.
Ramp Marble() {
  // The stops mirror each other around 50 (47 and 53, 42 and 58), so a vein fades alike on both
  // sides.
  return RgbRamp({Stop(0, 0xf7f4ee), Stop(42, 0xe9e4da), Stop(47, 0x9a948a), Stop(50, 0x5a554e), Stop(53, 0x9a948a),
                  Stop(58, 0xe9e4da), Stop(100, 0xfbfaf6)});
}
// Deep water to snow, the shore at the middle level.
Ramp Terrain() {
  // Blue turns to sand between 48 and 49, which keeps the shoreline sharp.
  return RgbRamp({Stop(0, 0x0a2350), Stop(44, 0x2e6cb0), Stop(48, 0x5f9fd6), Stop(49, 0xe3d39a), Stop(52, 0x6a9e3a),
                  Stop(60, 0x2f6a28), Stop(68, 0x7a6a55), Stop(74, 0xb0a89c), Stop(78, 0xffffff), Stop(100, 0xffffff)});
}

constexpr NamedRamp kNamedRamps[] = {
    {"sky", "blue sky to white clouds", Sky},
    {"fire", "black through red and orange to yellow-white", Fire},
    {"marble", "white stone with dark veins", Marble},
    {"terrain", "deep water, shore, grass, forest, rock and snow", Terrain},
};

}  // namespace

std::span<const NamedRamp> NamedRamps() { return kNamedRamps; }

std::optional<Ramp> FindNamedRamp(const std::string& name) {
  for (const NamedRamp& named : kNamedRamps) {
    // The match is exact, case included, and the ramp is built anew for each call.
    if (name == named.name) return named.make();
  }
  return std::nullopt;
}

bool RampHasColour(const Ramp& ramp) {
  // With fewer than three values there is no triple to compare. A fourth value is not looked at.
  if (ramp.planes < 3) return false;
  return std::any_of(ramp.stops.begin(), ramp.stops.end(),
                     [](const RampStop& s) { return s.values[0] != s.values[1] || s.values[1] != s.values[2]; });
}

namespace {

// One side: the drawn canvas's, the samples of it enlarged, and where the
// area begins once they are.
struct SidePlan {
  std::int32_t drawn, used, offset;
};
constexpr std::int32_t kMarginBefore = 2, kMarginAfter = 3;

// At scale 2, a side of 1024 is drawn and used as 512 with no offset. A side of 1000 is no
// multiple of 256: it uses 500 + 5 = 505 samples of a drawn 512, and its picture starts at 4 of
// the 1010 enlarged ones.
SidePlan PlanSide(std::int32_t side, std::int32_t scale) {
  if (scale == 1) return {side, side, 0};
  if (side % (host::kNoiseTileSide * scale) == 0 && side / scale >= kFullPatternSide)
    return {side / scale, side / scale, 0};
  const std::int32_t used = (side + scale - 1) / scale + kMarginBefore + kMarginAfter;
  return {std::max(used, kFullPatternSide), used, kMarginBefore * scale};
}

}  // namespace

PatternShape PatternFor(const Look& look, std::int32_t width, std::int32_t height, std::int32_t bitsPerSample) {
  // fine matters at 16 bits alone: an 8-bit picture keeps the 8-bit pattern with it.
  const bool fromFloat = bitsPerSample == 32 || (bitsPerSample == 16 && look.fine);
  return {PlanSide(width, look.scale).drawn, PlanSide(height, look.scale).drawn, fromFloat ? 32 : 8};
}

std::uint64_t LookBytes(const Look& look, std::int32_t width, std::int32_t height, std::int32_t bitsPerSample) {
  if (IsEditorLook(look)) return 0;
  const PatternShape shape = PatternFor(look, width, height, bitsPerSample);
  const std::uint64_t sampleBytes = std::uint64_t(shape.bitsPerSample / 8);
  const std::uint64_t drawn = std::uint64_t(shape.width) * std::uint64_t(shape.height) * sampleBytes;
  // EnlargePattern takes over the drawn samples here, so there is no second buffer to count.
  if (look.scale == 1) return drawn;
  const std::uint64_t columns = std::uint64_t(PlanSide(width, look.scale).used) * std::uint64_t(look.scale);
  const std::uint64_t rows = std::uint64_t(PlanSide(height, look.scale).used) * std::uint64_t(look.scale);
  // The 3 covers the rounding of a row to 4 bytes, so this is an upper bound: 1010 one-byte
  // columns count as 1013, while the stride is 1012.
  return drawn + (columns * sampleBytes + 3) * rows;
}

Pattern EnlargePattern(host::Document drawn, std::int32_t scale, std::int32_t width, std::int32_t height) {
  Pattern pattern;
  pattern.width = width;
  pattern.height = height;
  pattern.isFloat = drawn.bitsPerSample == 32;
  const std::int32_t sampleBytes = pattern.isFloat ? 4 : 1;
  if (scale == 1) {
    // The drawn plane is the pattern: grey, one plane, its rows side by side.
    pattern.rowStride = drawn.rowStride;
    // Moved, not copied, which is why drawn comes by value; origin stays 0.
    pattern.samples = std::move(drawn.samples);
    return pattern;
  }
  const SidePlan across = PlanSide(width, scale), down = PlanSide(height, scale);
  const std::int32_t columns = across.used * scale, rows = down.used * scale;
  pattern.rowStride = (columns * sampleBytes + 3) & ~std::int32_t(3);
  // Skips the leading margins. For 1000 by 1000 bytes at scale 2 that is 4 * 1012 + 4 = 4052.
  pattern.origin = std::size_t(down.offset) * std::size_t(pattern.rowStride) + std::size_t(across.offset * sampleBytes);
  // As large as a picture: on huge pages, as a picture's samples are.
  host::Document buffer;
  buffer.width = columns;
  buffer.height = rows;
  buffer.planes = 1;
  buffer.bitsPerSample = drawn.bitsPerSample;
  buffer.rowStride = pattern.rowStride;
  AllocateSamples(buffer);
  pattern.samples = std::move(buffer.samples);
  std::uint8_t* field = pattern.samples.data();
  // The small field goes to the top left at the final stride, so the passes can grow it in place.
  for (std::int32_t y = 0; y < down.used; ++y) {
    std::memcpy(field + std::size_t(y) * std::size_t(pattern.rowStride), drawn.Row(0, y),
                std::size_t(across.used) * std::size_t(sampleBytes));
  }
  std::int32_t currentRows = down.used, currentColumns = across.used;
  // s only counts the doublings: a scale of 8 makes three passes, at 8, 4 and 2.
  for (std::int32_t s = scale; s > 1; s /= 2) {
    if (pattern.isFloat) {
      plugin::RefineFieldFloat(reinterpret_cast<float*>(field), currentRows, currentColumns, rows, columns,
                               pattern.rowStride);
    } else {
      plugin::RefineField8(field, currentRows, currentColumns, rows, columns, pattern.rowStride);
    }
  }
  return pattern;
}

host::Problem CheckLookFits(const Look& look, const Picture& picture) {
  // An editor look passes even for Lab, as the module paints that one itself.
  if (IsEditorLook(look) || picture.mode != Mode::lab) return {};
  return "--scale, --gradient, --fine and --levels take grey, RGB, CMYK, multichannel and duotone pictures, "
         "not Lab (its planes lie on three scales)";
}

}  // namespace orvel
