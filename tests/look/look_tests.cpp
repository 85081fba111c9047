// The looks: the enlargement against the reference refinement, the editor's
// picture kept, ramps whose stops land where they are declared, clouds that
// grow by the scale without a grid, fine 16-bit samples and seams that tile.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "cli/look_options.h"
#include "look_test_support.h"
#include "noise_reference.h"

namespace looktest {
namespace {

using host::Filter;
using orvel::Look;
using orvel::Mode;

std::uint32_t Hash(std::uint32_t x) {
  x ^= x >> 15;
  x *= 0x2C1B3C6Du;
  x ^= x >> 12;
  x *= 0x297A2D39u;
  return x ^ (x >> 15);
}

orvel::Ramp Gradient(const std::string& text) {
  orvel::Ramp ramp;
  EXPECT_EQ(orvel::ParseGradient(text, ramp).reason, "") << text;
  return ramp;
}

// ---- The enlargement -------------------------------------------------------

struct EnlargeCase {
  bool isFloat;
  std::int32_t width, height, scale;
};

// What the module draws for a side, what of it is enlarged, and where the
// area begins once it is.
struct SidePlan {
  std::int32_t drawn, used, offset;
};
SidePlan Side(std::int32_t side, std::int32_t scale) {
  if (side % (128 * scale) == 0 && side >= 512 * scale) return {side / scale, side / scale, 0};
  const std::int32_t used = (side + scale - 1) / scale + 5;
  return {std::max(used, 512), used, 2 * scale};
}

template <typename Sample>
void ExpectReferenceEnlargement(const EnlargeCase& c) {
  const SidePlan across = Side(c.width, c.scale), down = Side(c.height, c.scale);
  const std::int32_t columns = across.drawn, rows = down.drawn, left = across.offset, top = down.offset;
  Look look;
  look.scale = c.scale;
  const orvel::PatternShape shape = orvel::PatternFor(look, c.width, c.height, c.isFloat ? 32 : 8);
  ASSERT_EQ(shape.width, columns);
  ASSERT_EQ(shape.height, rows);
  host::Document drawn = host::MakeDocument(columns, rows, 1, c.isFloat ? 32 : 8, 1);
  ref::Field<Sample> field{down.used * c.scale, across.used * c.scale, {}};
  field.samples.resize(std::size_t(field.rows) * std::size_t(field.columns));
  for (std::int32_t y = 0; y < rows; ++y)
    for (std::int32_t x = 0; x < columns; ++x) {
      const std::uint32_t h = Hash(std::uint32_t(y * 4099 + x));
      const Sample v = c.isFloat ? Sample(float(h % 1001) / 1000.0f) : Sample(h & 255);
      std::memcpy(drawn.Row(0, y) + std::size_t(x) * sizeof(Sample), &v, sizeof(Sample));
      if (y < down.used && x < across.used) field.At(y, x) = v;
    }
  std::int32_t r = down.used, k = across.used;
  for (std::int32_t s = c.scale; s > 1; s /= 2) {
    if constexpr (sizeof(Sample) == 1) {
      ref::RefineField8(field, r, k);
    } else {
      ref::RefineFieldFloat(field, r, k);
    }
  }
  const orvel::Pattern pattern = orvel::EnlargePattern(std::move(drawn), c.scale, c.width, c.height);
  ASSERT_EQ(pattern.width, c.width);
  ASSERT_EQ(pattern.height, c.height);
  for (std::int32_t y = 0; y < c.height; ++y)
    for (std::int32_t x = 0; x < c.width; ++x) {
      // Bit for bit: the float refinement is fixed to the last bit.
      std::uint32_t bits = 0, expected = 0;
      std::memcpy(&bits, pattern.Row8(y) + std::size_t(x) * sizeof(Sample), sizeof(Sample));
      std::memcpy(&expected, &field.At(top + y, left + x), sizeof(Sample));
      ASSERT_EQ(bits, expected) << "at " << x << "," << y;
    }
}

// Exact doublings (sides of 128 × scale), sides with margins, odd and tiny
// sides, every kind of vector instructions' row lengths.
TEST(Enlargement, MatchesTheReferenceRefinement) {
  const EnlargeCase cases[] = {
      {false, 1024, 2048, 2}, {false, 2048, 256, 4}, {false, 300, 77, 2},   {false, 1, 1, 8},    {false, 123, 1024, 8},
      {false, 777, 5, 16},    {true, 1024, 1536, 2}, {true, 1024, 1000, 8}, {true, 333, 129, 4}, {true, 2, 3, 2},
  };
  for (const EnlargeCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " scale " + std::to_string(c.scale) +
                 (c.isFloat ? " float" : " 8-bit"));
    if (c.isFloat) {
      ExpectReferenceEnlargement<float>(c);
    } else {
      ExpectReferenceEnlargement<std::uint8_t>(c);
    }
  }
}

// ---- The editor's picture --------------------------------------------------

struct EditorCase {
  const char* name;
  Render render;
  bool rampFromColours = false;  // the ramp "background, foreground" instead of no ramp
};

// Painting through the look with no scale, no ramp and no levels, or at 8 bits
// with the ramp of the two colours, makes the module's own picture: the look
// states the module's colouring again, and this holds the two together.
TEST(EditorPicture, TheLookPaintsWhatTheModulePaints) {
  auto render = [](Filter filter, Mode mode, std::int32_t planes, std::int32_t bits, bool extras = false) {
    Render r;
    r.filter = filter;
    r.mode = mode;
    r.planes = planes;
    r.bits = bits;
    r.width = 203;
    r.height = 141;
    r.area = {17, 9, 150, 120};
    r.seed = 2026;
    r.filterExtras = extras;
    const std::uint8_t fg[4] = {10, 200, 60, 240}, bg[4] = {250, 30, 120, 5};
    std::copy_n(fg, 4, r.foreground);
    std::copy_n(bg, 4, r.background);
    return r;
  };
  const EditorCase cases[] = {
      {"grey8", render(Filter::plain, Mode::grey, 1, 8)},
      {"rgb8", render(Filter::plain, Mode::rgb, 3, 8)},
      {"rgb8_ramp", render(Filter::plain, Mode::rgb, 3, 8), true},
      {"rgb_alpha8_filtered", render(Filter::plain, Mode::rgb, 4, 8, true)},
      {"cmyk8_ramp", render(Filter::plain, Mode::cmyk, 4, 8), true},
      {"multichannel2_8", render(Filter::plain, Mode::multichannel, 2, 8)},
      {"multichannel6_8", render(Filter::plain, Mode::multichannel, 6, 8)},
      {"duotone8", render(Filter::plain, Mode::duotone, 1, 8)},
      {"grey16", render(Filter::plain, Mode::grey, 1, 16)},
      {"rgb_alpha16_filtered", render(Filter::plain, Mode::rgb, 4, 16, true)},
      {"grey32", render(Filter::plain, Mode::grey, 1, 32)},
      {"cmyk32", render(Filter::plain, Mode::cmyk, 4, 32)},
      {"difference_grey8", render(Filter::difference, Mode::grey, 1, 8)},
      {"difference_rgb8_ramp", render(Filter::difference, Mode::rgb, 3, 8), true},
      {"difference_rgb_alpha32_filtered", render(Filter::difference, Mode::rgb, 4, 32, true)},
  };
  for (const EditorCase& c : cases) {
    SCOPED_TRACE(c.name);
    Render editor = c.render;
    Render looked = c.render;
    looked.paintThroughLook = true;
    if (c.rampFromColours) {
      orvel::Ramp ramp{{{0, {}}, {100, {}}}, 4};
      std::copy_n(c.render.background, 4, ramp.stops[0].values.begin());
      std::copy_n(c.render.foreground, 4, ramp.stops[1].values.begin());
      looked.look.ramp = ramp;
    }
    EXPECT_TRUE(RunRender(editor).document.samples == RunRender(looked).document.samples);
  }
}

// ---- Ramps -------------------------------------------------------------------

struct StopCase {
  const char* ramp;
  std::optional<orvel::Levels> levels;
  bool floatPattern;
  std::int32_t bits;
  double level;                    // of the pattern: n / 255 or the float sample
  std::array<double, 3> expected;  // on 0..255
};

// A one-pixel pattern of the level, painted into an RGB picture.
std::array<double, 3> Painted(const StopCase& c) {
  orvel::Pattern pattern;
  pattern.width = pattern.height = 1;
  pattern.isFloat = c.floatPattern;
  pattern.rowStride = 4;
  pattern.samples.assign(4, 0);
  if (c.floatPattern) {
    const float v = float(c.level);
    std::memcpy(pattern.samples.data(), &v, 4);
  } else {
    pattern.samples[0] = std::uint8_t(std::lround(c.level * 255));
  }
  orvel::Picture picture;
  EXPECT_EQ(orvel::MakeCanvas(Mode::rgb, 3, 0, 1, 1, c.bits, picture).reason, "");
  Look look;
  look.ramp = Gradient(c.ramp);
  look.levels = c.levels;
  orvel::PaintLook(look, pattern, {}, {0, 0, 3, Filter::plain}, picture);
  std::array<double, 3> values{};
  for (std::int32_t p = 0; p < 3; ++p) {
    const std::uint8_t* at = picture.document.Row(p, 0);
    if (c.bits == 8) values[std::size_t(p)] = *at;
    if (c.bits == 16) values[std::size_t(p)] = *reinterpret_cast<const std::uint16_t*>(at) / 257.0;
    if (c.bits == 32) values[std::size_t(p)] = double(*reinterpret_cast<const float*>(at)) * 255.0;
  }
  return values;
}

TEST(Ramp, StopsLandWhereTheyAreDeclared) {
  const char* kRamp = "black, #4080ff 40%, white";
  const char* kQuarters = "black, #4080ff 25%, #ff8000 75%, white";
  const orvel::Levels stretch{20, 60, false};
  const StopCase cases[] = {
      // The stop at 40 % is the pattern's level 102 of 255, at 8 and 16 bits.
      {kRamp, {}, false, 8, 102 / 255.0, {0x40, 0x80, 0xff}},
      {kRamp, {}, false, 16, 102 / 255.0, {0x40, 0x80, 0xff}},
      {kRamp, {}, false, 8, 0, {0, 0, 0}},
      {kRamp, {}, false, 8, 1, {255, 255, 255}},
      // Halfway to the stop: rounded at 8 bits, kept at 16 (× 257).
      {kRamp, {}, false, 8, 51 / 255.0, {32, 64, 128}},
      {kRamp, {}, false, 16, 51 / 255.0, {32, 64, 127.5}},
      // Float patterns at their exact quarter levels, at 16 (fine) and 32 bits.
      {kQuarters, {}, true, 16, 0.25, {0x40, 0x80, 0xff}},
      {kQuarters, {}, true, 32, 0.75, {0xff, 0x80, 0x00}},
      {kQuarters, {}, true, 32, 0.5, {(0x40 + 0xff) / 2.0, 0x80, 0xff / 2.0}},
      // Beyond the scale: the end stops.
      {kQuarters, {}, true, 32, -0.1, {0, 0, 0}},
      {kQuarters, {}, true, 16, 1.2, {255, 255, 255}},
      // Two stops at one position: a hard edge, the later colour on it.
      {"red, red 50%, blue 50%, blue", {}, true, 32, 0.5, {0, 0, 255}},
      {"red, red 50%, blue 50%, blue", {}, true, 32, 0.49, {255, 0, 0}},
      // Levels first: 40 % lies halfway between black (20 %) and white (60 %).
      {"black, white", stretch, false, 8, 102 / 255.0, {128, 128, 128}},
      {"black, white", stretch, true, 32, 0.1, {0, 0, 0}},
      {"black, white", stretch, true, 32, 0.7, {255, 255, 255}},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(std::string(c.ramp) + " at level " + std::to_string(c.level) + ", " + std::to_string(c.bits) +
                 " bits");
    const std::array<double, 3> values = Painted(c);
    const double tolerance = c.bits == 32 ? 1e-4 : c.bits == 16 ? 0.5 / 257 + 1e-9 : 0;
    for (std::size_t p = 0; p < 3; ++p) EXPECT_NEAR(values[p], c.expected[p], tolerance) << "plane " << p;
  }
}

TEST(Ramp, ParsesAndWritesBackEveryStop) {
  const struct {
    const char* text;
    const char* written;
  } good[] = {
      {"navy, #4080ff 40%, white", "#000080 0%,#4080ff 40%,#ffffff 100%"},
      {"black,red,yellow,white", "#000000 0%,#ff0000 33.333333333333336%,#ffff00 66.66666666666667%,#ffffff 100%"},
      {"red 10%, rgb(0, 0, 255), lime 90%", "#ff0000 10%,#0000ff 50%,#00ff00 90%"},
      {"#00, #80 12.5%, #ff", "#00 0%,#80 12.5%,#ff 100%"},
      {"#ff000080, white", "#ff000080 0%,#ffffffff 100%"},
      {"red 50%, blue 50%", "#ff0000 50%,#0000ff 50%"},
  };
  for (const auto& c : good) {
    SCOPED_TRACE(c.text);
    const orvel::Ramp ramp = Gradient(c.text);
    EXPECT_EQ(orvel::GradientText(ramp), c.written);
    // What a recipe writes reads back as the same ramp.
    const orvel::Ramp again = Gradient(orvel::GradientText(ramp));
    ASSERT_EQ(again.stops.size(), ramp.stops.size());
    for (std::size_t i = 0; i < ramp.stops.size(); ++i) {
      EXPECT_EQ(again.stops[i].percent, ramp.stops[i].percent);
      EXPECT_EQ(again.stops[i].values, ramp.stops[i].values);
    }
  }
  for (const orvel::NamedRamp& named : orvel::NamedRamps()) {
    SCOPED_TRACE(named.name);
    const orvel::Ramp ramp = Gradient(named.name);
    EXPECT_GE(ramp.stops.size(), 2u);
    EXPECT_EQ(orvel::GradientText(Gradient(orvel::GradientText(ramp))), orvel::GradientText(ramp));
  }
  const struct {
    const char* text;
    const char* problem;
  } bad[] = {
      {"white", "two or more colours"},
      {"skyy", "a ramp's name (sky, fire, marble, terrain)"},
      {"red, nocolour", "'nocolour' is not a colour"},
      {"red 60%, blue 40%", "may not go down (40% after 60%)"},
      {"red 101%, blue", "'101%' is not a position"},
      {"red, , blue", "a stop without a colour"},
      {"#ff, red", "every stop needs 3 values"},
  };
  for (const auto& c : bad) {
    orvel::Ramp ramp;
    const std::string problem = orvel::ParseGradient(c.text, ramp).reason;
    EXPECT_NE(problem.find(c.problem), std::string::npos) << c.text << ": " << problem;
  }
}

// ---- Scale -------------------------------------------------------------------

Render Grey(std::int32_t side, std::int32_t scale, std::uint32_t seed, std::int32_t bits = 8) {
  Render r;
  r.width = r.height = side;
  r.bits = bits;
  r.seed = seed;
  r.look.scale = scale;
  return r;
}

// The enlarged pattern's half-correlation distance is the scale times that of
// the part of the module's pattern it was enlarged from, measured over the
// same window (a window of a few lengths measures them short, both alike);
// and on a canvas of many lengths, the scale times the unscaled picture's.
TEST(Scale, GrowsTheCloudsByItsFactor) {
  for (std::int32_t bits : {8, 32}) {
    for (std::int32_t scale : {2, 4, 8}) {
      SCOPED_TRACE(std::to_string(bits) + " bits, scale " + std::to_string(scale));
      constexpr std::int32_t kSide = 1024;
      const Render render = Grey(kSide, scale, 11, bits);
      const double grown = HalfCorrelationDistance(Levels(DrawPattern(render)), kSide, kSide);
      const orvel::PatternShape shape = orvel::PatternFor(render.look, kSide, kSide, bits);
      Render drawn = Grey(0, 1, 11, bits);
      drawn.width = shape.width;
      drawn.height = shape.height;
      const std::vector<double> all = Levels(DrawPattern(drawn));
      const std::int32_t window = kSide / scale, from = shape.width == window ? 0 : 2;
      std::vector<double> part;
      for (std::int32_t y = from; y < from + window; ++y)
        for (std::int32_t x = from; x < from + window; ++x)
          part.push_back(all[std::size_t(y) * std::size_t(shape.width) + std::size_t(x)]);
      const double own = HalfCorrelationDistance(part, window, window);
      std::printf("%d bits, scale %d: %.1f pixels, %.2f x its pattern's %.1f\n", bits, scale, grown, grown / own, own);
      EXPECT_NEAR(grown / (scale * own), 1.0, 0.05);
    }
    for (std::int32_t scale : {2, 4}) {
      constexpr std::int32_t kSide = 2048;
      const double grown = HalfCorrelationDistance(Levels(DrawPattern(Grey(kSide, scale, 11, bits))), kSide, kSide);
      const double unscaled = HalfCorrelationDistance(Levels(DrawPattern(Grey(kSide, 1, 11, bits))), kSide, kSide);
      std::printf("%d bits, %d² at scale %d: %.1f pixels, %.2f x the unscaled %.1f\n", bits, kSide, scale, grown,
                  grown / unscaled, unscaled);
      EXPECT_NEAR(grown / (scale * unscaled), 1.0, 0.25);
    }
  }
}

// No grid at the enlargement's periods (scale, scale / 2, ... pixels): what
// the rows' spectrum holds there beyond its neighbours is a cosine of less
// than a tenth of an 8-bit step. (The 8-bit refinement rounds an exact half
// down, which leaves about 0.04 of a step at the period of 2 pixels, in the
// module's own pictures as in enlarged ones.) A grid of two steps every
// scale-th column shows.
TEST(Scale, AddsNoGrid) {
  constexpr std::int32_t kSide = 512;
  constexpr double kTenthOfAStep = 0.1 / 255;
  for (std::int32_t bits : {8, 32}) {
    for (std::int32_t scale : {2, 8}) {
      SCOPED_TRACE(std::to_string(bits) + " bits, scale " + std::to_string(scale));
      const std::vector<double> levels = Levels(DrawPattern(Grey(kSide, scale, 5, bits)));
      // A grid of two 8-bit steps on every scale-th column, for the measure's sake.
      std::vector<double> gridded = levels;
      for (std::size_t i = 0; i < gridded.size(); i += std::size_t(scale)) gridded[i] += 2 / 255.0;
      for (std::int32_t period = scale; period >= 2; period /= 2) {
        EXPECT_LT(LineAmplitude(levels, kSide, kSide, kSide / period, 8), kTenthOfAStep) << "period " << period;
      }
      EXPECT_GT(LineAmplitude(gridded, kSide, kSide, kSide / scale, 8), kTenthOfAStep);
    }
  }
}

// ---- Fine 16-bit ---------------------------------------------------------------

TEST(Fine16, SixteenBitsWithinHalfAStepOfTheFloatPicture) {
  constexpr std::int32_t kSide = 4096;
  Render fine = Grey(kSide, 1, 7, 16);
  fine.look.fine = true;
  const orvel::Picture sixteen = RunRender(fine);
  const orvel::Picture floats = RunRender(Grey(kSide, 1, 7, 32));
  std::vector<bool> seen(65536);
  std::size_t distinct = 0;
  double worst = 0;
  for (std::int32_t y = 0; y < kSide; ++y) {
    const std::uint16_t* q = orvel::Row16(sixteen.document, 0, y);
    const float* f = orvel::RowFloat(floats.document, 0, y);
    for (std::int32_t x = 0; x < kSide; ++x) {
      if (!seen[q[x]]) ++distinct;
      seen[q[x]] = true;
      worst = std::max(worst, std::fabs(q[x] / 65535.0 - std::clamp(double(f[x]), 0.0, 1.0)));
    }
  }
  std::printf("fine 16-bit at %d²: %zu distinct values, at most %.3f of a step from the float picture\n", kSide,
              distinct, worst * 65535);
  EXPECT_GE(distinct, 30000u);
  EXPECT_LE(worst, 0.5 / 65535);
  // The editor's 16-bit picture has the 8-bit pattern's 256 levels at most.
  const orvel::Picture editor = RunRender(Grey(1024, 1, 7, 16));
  std::set<std::uint16_t> levels;
  for (std::int32_t y = 0; y < 1024; ++y)
    levels.insert(orvel::Row16(editor.document, 0, y), orvel::Row16(editor.document, 0, y) + 1024);
  EXPECT_LE(levels.size(), 256u);
}

// ---- Tiling --------------------------------------------------------------------

// Sides of 512 × scale: the enlarged pattern wraps around, so the steps across
// the seams (the last column to the first, the last row to the first) are no
// larger than the steps inside.
TEST(Tileable, SeamsStayWithinTheInteriorsSteps) {
  for (std::int32_t bits : {8, 32}) {
    for (std::int32_t scale : {2, 4}) {
      SCOPED_TRACE(std::to_string(bits) + " bits, scale " + std::to_string(scale));
      Render r = Grey(0, scale, 42, bits);
      r.width = 640 * scale;
      r.height = 512 * scale;
      const orvel::Pattern pattern = DrawPattern(r);
      const std::vector<double> v = Levels(pattern);
      const std::int32_t w = r.width, h = r.height;
      auto at = [&](std::int32_t x, std::int32_t y) { return v[std::size_t(y) * std::size_t(w) + std::size_t(x)]; };
      double inside = 0, seam = 0;
      for (std::int32_t y = 0; y < h; ++y) {
        for (std::int32_t x = 0; x + 1 < w; ++x) inside = std::max(inside, std::fabs(at(x + 1, y) - at(x, y)));
        seam = std::max(seam, std::fabs(at(0, y) - at(w - 1, y)));
      }
      for (std::int32_t x = 0; x < w; ++x) {
        for (std::int32_t y = 0; y + 1 < h; ++y) inside = std::max(inside, std::fabs(at(x, y + 1) - at(x, y)));
        seam = std::max(seam, std::fabs(at(x, 0) - at(x, h - 1)));
      }
      EXPECT_LE(seam, inside);
    }
  }
}

}  // namespace
}  // namespace looktest
