// A texture's look beyond the editor's filter: the size of its clouds, a
// colour ramp, 16-bit samples from the float pattern and levels. The module
// has no settings, so a look is the host's work: the module draws the plain
// pattern over a grey canvas (PatternFor says which), and the look enlarges it
// with the pattern's own refinement and paints it into the picture.
//
// The pattern's level t runs from 0 (noise 0, where the editor puts the
// background colour) to 1 (noise 255, the foreground): n / 255 for an 8-bit
// pattern, the float sample itself for a float one. Each plane maps t through
// a ramp of its own and the painting writes the result at the picture's depth,
// on the scales files use (look_paint.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "files/picture.h"
#include "host/host.h"

namespace orvel {

// Scales are powers of two up to this: each doubling is one pass of the
// pattern's own 2x refinement.
constexpr std::int32_t kMaxLookScale = 256;

// One stop of a ramp: where it lies on the pattern's level, in percent, and
// its plane values (the picture's own planes, as --fg and --bg give them).
// Positions are kept as written, so that a recipe that writes them back
// replays the very same ramp.
struct RampStop {
  double percent = 0;
  std::array<std::uint8_t, 4> values{};
};

// Two or more stops, their positions going up (equal ones make a hard edge);
// every stop has `planes` values (1 to 4).
struct Ramp {
  std::vector<RampStop> stops;
  std::int32_t planes = 0;
};

// The pattern's levels black..white (in percent, black below white)
// stretched to the whole scale, clamped, as ImageMagick's -level;
// `normalise` takes the pattern's own lowest and highest level instead.
struct Levels {
  double black = 0, white = 100;
  bool normalise = false;
};

struct Look {
  std::int32_t scale = 1;    // a power of two, 1 to kMaxLookScale
  std::optional<Ramp> ramp;  // none: the editor's two colours at 8 bits, the pattern itself at 16 and 32
  bool fine = false;         // 16 bits from the float pattern, rounded, not the editor's 8-bit one widened
  std::optional<Levels> levels;
};

// A look that asks for nothing beyond the module's own picture: the module
// then paints it itself, byte for byte the editor's.
bool IsEditorLook(const Look& look);

// The ramps users can start from, by name.
struct NamedRamp {
  const char* name;
  const char* description;
  Ramp (*make)();
};
std::span<const NamedRamp> NamedRamps();
// The named ramp, or nothing.
std::optional<Ramp> FindNamedRamp(const std::string& name);

// Whether a ramp has colour: some stop with unequal first three values.
bool RampHasColour(const Ramp& ramp);

// The pattern's features reach their full size (a half-correlation distance
// of 61 to 74 pixels) from this many samples a side, where its coarsest level
// has 4 samples; a smaller pattern's are smaller (25 pixels at 128).
constexpr std::int32_t kFullPatternSide = 512;

// What the module draws for a look over an area: a grey canvas at 8 bits (the
// editor's 8-bit pattern, which its 16-bit picture widens) or at 32 (the float
// pattern: for 32-bit pictures and fine 16-bit ones), of a size per side:
// - at a scale of 1, the area's own: the module's picture as it is;
// - a side that is a multiple of 128 × scale and at least kFullPatternSide ×
//   scale: side / scale. The module's pattern wraps around such a side, every
//   pass is an exact doubling, and the enlarged pattern wraps around too, so
//   the area still tiles;
// - any other side: at least kFullPatternSide, of which the first
//   ceil(side / scale) + 5 samples are enlarged, and the picture shows side
//   pixels of them from 2 × scale on. A wrap-around refinement mixes a line's
//   first samples with its last ones; the margins keep what it mixes at the
//   ends (2 samples at the start, 3 at the end) out of the picture.
// So the clouds are scale times the editor's on every area.
struct PatternShape {
  std::int32_t width = 0, height = 0, bitsPerSample = 8;
};
PatternShape PatternFor(const Look& look, std::int32_t width, std::int32_t height, std::int32_t bitsPerSample);

// The memory a look takes besides the picture over an area: the drawn canvas
// and the enlarged pattern. 0 for the editor's look.
std::uint64_t LookBytes(const Look& look, std::int32_t width, std::int32_t height, std::int32_t bitsPerSample);

// The pattern over a whole area: 8-bit noise or float samples, row after row.
struct Pattern {
  std::int32_t width = 0, height = 0;  // the area's
  bool isFloat = false;
  std::int32_t rowStride = 0;  // bytes
  std::size_t origin = 0;      // the byte of the area's first sample
  std::vector<std::uint8_t> samples;
  const std::uint8_t* Row8(std::int32_t y) const {
    return samples.data() + origin + std::size_t(y) * std::size_t(rowStride);
  }
  const float* RowFloat(std::int32_t y) const { return reinterpret_cast<const float*>(Row8(y)); }
};

// Plane 0 of the module's picture of PatternFor's canvas, enlarged by the
// scale with the pattern's wrap-around 2x refinement (no new noise): each
// pass doubles the grid, the old samples staying where they were.
Pattern EnlargePattern(host::Document drawn, std::int32_t scale, std::int32_t width, std::int32_t height);

// The two colours of the editor's filter, for the planes the module blends.
struct LookColours {
  std::uint8_t foreground[4] = {0, 0, 0, 0};
  std::uint8_t background[4] = {255, 255, 255, 255};
};

// Where the look paints: the area's top-left corner in the picture (the
// pattern's size is the area's), the planes it paints (the first `planes`),
// and whether it replaces the samples (plain) or takes their absolute
// difference from what it would paint (difference).
struct PaintTarget {
  std::int32_t left = 0, top = 0;
  std::int32_t planes = 0;
  host::Filter filter = host::Filter::plain;
  std::int32_t threads = 1;  // bands of rows painted at once; the samples are the same for any number
};

// Answers "" or why the picture cannot take the look (Lab, whose planes are
// on three scales). Checked before anything is drawn.
host::Problem CheckLookFits(const Look& look, const Picture& picture);

// Paints the pattern into the picture's area.
void PaintLook(const Look& look, const Pattern& pattern, const LookColours& colours, const PaintTarget& target,
               Picture& picture);

}  // namespace orvel
