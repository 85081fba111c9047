// Painting a look: each plane maps the pattern's level through a ramp of its
// own, values on 0..255 written at the picture's depth (8 bits: rounded; 16
// bits: × 257, rounded, so that 8-bit colours stay exact; 32 bits: / 255).
//
// Which ramp a plane takes, for the first `planes` planes of the picture:
// - a colour plane (grey 1, RGB 3, CMYK 4, multichannel up to 4, duotone 1,
//   as the module's colour table has them) the ramp's value of that plane;
//   the first plane after them (alpha) the ramp's next value, if it has one;
// - without a ramp, at 8 bits, a colour plane blends from the background
//   colour (level 0) to the foreground (level 1): the module's colour table;
// - any other plane the pattern itself: at 8 bits the noise byte, at 16 the
//   editor's widening of it, at 32 the float sample unclamped, at fine 16 the
//   float sample rounded to 0..65535. Levels stretch it, clamped, first.
// So a look of only a scale of 1 paints the module's own picture, and so does
// the ramp "background, foreground" at 8 bits (as the tests hold). The
// difference filter's absolute difference is taken on the files' scale too:
// at 16 bits it may differ by one from the module's, which takes it on the
// host's 0..32768.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <type_traits>

#include "files/band_pool.h"
#include "files/host_scales.h"
#include "look/look.h"

namespace orvel {

namespace {

// A plane's ramp: values on 0..255 at rising positions on the pattern's level.
struct PlaneRamp {
  std::vector<double> positions, values;
  bool pattern = false;  // the pattern itself, which has a form of its own at 16 and 32 bits
};

PlaneRamp Straight(double from, double to) { return {{0.0, 1.0}, {from, to}, false}; }

// The value at level t: the last stop at or below t and the next one, linearly;
// a level on a stop takes that stop's value (the later one where two share a position).
double Evaluate(const PlaneRamp& ramp, double t) {
  const std::vector<double>& p = ramp.positions;
  const auto above = std::upper_bound(p.begin(), p.end(), t);
  if (above == p.begin()) return ramp.values.front();
  if (above == p.end()) return ramp.values.back();
  const std::size_t i = std::size_t(above - p.begin()) - 1;
  const double u = (t - p[i]) / (p[i + 1] - p[i]);
  return ramp.values[i] + (ramp.values[i + 1] - ramp.values[i]) * u;
}

std::int32_t ColourPlanes(const Picture& picture) {
  switch (picture.mode) {
    case Mode::rgb:
    case Mode::lab:
      return 3;
    case Mode::cmyk:
      return 4;
    case Mode::multichannel:
      return std::min<std::int32_t>(picture.modePlanes, 4);
    case Mode::grey:
    case Mode::duotone:
      break;
  }
  return 1;
}

PlaneRamp RampOfPlane(const Look& look, const LookColours& colours, const Picture& picture, std::int32_t plane) {
  const std::int32_t colourPlanes = ColourPlanes(picture);
  std::int32_t value = -1;  // which value of the look's ramp
  if (look.ramp && plane < colourPlanes && plane < look.ramp->planes) value = plane;
  if (look.ramp && plane == colourPlanes && plane >= picture.modePlanes && look.ramp->planes > colourPlanes) {
    value = colourPlanes;
  }
  if (value >= 0) {
    PlaneRamp ramp;
    for (const RampStop& stop : look.ramp->stops) {
      ramp.positions.push_back(stop.percent / 100.0);
      ramp.values.push_back(stop.values[std::size_t(value)]);
    }
    return ramp;
  }
  if (picture.document.bitsPerSample == 8 && plane < colourPlanes) {
    return Straight(colours.background[plane], colours.foreground[plane]);
  }
  PlaneRamp ramp = Straight(0, 255);
  ramp.pattern = true;
  return ramp;
}

// The pattern's levels stretched: level black goes to 0 and white to 1, clamped.
struct Stretch {
  bool active = false;
  double black = 0, white = 1;
  double operator()(double t) const {
    if (!active) return std::clamp(t, 0.0, 1.0);
    if (white <= black) return t < black ? 0.0 : 1.0;
    return std::clamp((t - black) / (white - black), 0.0, 1.0);
  }
};

Stretch StretchOf(const Look& look, const Pattern& pattern) {
  if (!look.levels) return {};
  if (!look.levels->normalise) return {true, look.levels->black / 100.0, look.levels->white / 100.0};
  double low = std::numeric_limits<double>::max(), high = std::numeric_limits<double>::lowest();
  for (std::int32_t y = 0; y < pattern.height; ++y) {
    if (pattern.isFloat) {
      const auto [a, b] = std::minmax_element(pattern.RowFloat(y), pattern.RowFloat(y) + pattern.width);
      low = std::min<double>(low, *a);
      high = std::max<double>(high, *b);
    } else {
      const auto [a, b] = std::minmax_element(pattern.Row8(y), pattern.Row8(y) + pattern.width);
      low = std::min(low, *a / 255.0);
      high = std::max(high, *b / 255.0);
    }
  }
  return {true, low, high};
}

std::uint8_t To8(double v) { return std::uint8_t(std::clamp(std::lround(v), 0l, 255l)); }
std::uint16_t To16(double v) { return std::uint16_t(std::clamp(std::lround(v * 257.0), 0l, 65535l)); }

template <typename Sample>
Sample* PlaneRow(Picture& picture, const PaintTarget& target, std::int32_t plane, std::int32_t y) {
  return reinterpret_cast<Sample*>(picture.document.Row(plane, target.top + y)) + target.left;
}

template <typename Sample>
Sample Difference(Sample painted, Sample held) {
  if constexpr (std::is_floating_point_v<Sample>) {
    return std::fabs(held - painted);
  } else {
    return painted > held ? Sample(painted - held) : Sample(held - painted);
  }
}

// One plane's painting: the ramp and, for an 8-bit pattern, its 256 values.
struct PlanePainter {
  PlaneRamp ramp;
  std::array<std::uint8_t, 256> table8{};
  std::array<std::uint16_t, 256> table16{};
};

PlanePainter MakePainter(PlaneRamp ramp, const Stretch& stretch) {
  PlanePainter painter{std::move(ramp)};
  const bool editor = painter.ramp.pattern && !stretch.active;
  for (std::int32_t n = 0; n < 256; ++n) {
    const double v = Evaluate(painter.ramp, stretch(n / 255.0));
    painter.table8[std::size_t(n)] = editor ? std::uint8_t(n) : To8(v);
    painter.table16[std::size_t(n)] = editor ? HostToFile16(host::Widen8To16(std::uint8_t(n))) : To16(v);
  }
  return painter;
}

// An 8-bit pattern: one lookup a sample.
template <typename Sample>
void PaintFromBytes(const std::array<Sample, 256>& table, const Pattern& pattern, const PaintTarget& target,
                    std::int32_t plane, std::int32_t from, std::int32_t to, Picture& picture) {
  for (std::int32_t y = from; y < to; ++y) {
    const std::uint8_t* noise = pattern.Row8(y);
    Sample* row = PlaneRow<Sample>(picture, target, plane, y);
    if (target.filter == host::Filter::plain) {
      for (std::int32_t x = 0; x < pattern.width; ++x) row[x] = table[noise[x]];
    } else {
      for (std::int32_t x = 0; x < pattern.width; ++x) row[x] = Difference(table[noise[x]], row[x]);
    }
  }
}

// A float pattern, at 16 bits (fine) or 32.
template <typename Sample>
void PaintFromFloats(const PlaneRamp& ramp, const Stretch& stretch, const Pattern& pattern, const PaintTarget& target,
                     std::int32_t plane, std::int32_t from, std::int32_t to, Picture& picture) {
  const bool itself = ramp.pattern && !stretch.active;
  for (std::int32_t y = from; y < to; ++y) {
    const float* noise = pattern.RowFloat(y);
    Sample* row = PlaneRow<Sample>(picture, target, plane, y);
    for (std::int32_t x = 0; x < pattern.width; ++x) {
      Sample painted;
      if constexpr (std::is_floating_point_v<Sample>) {
        painted = itself ? noise[x] : float(Evaluate(ramp, stretch(noise[x])) / 255.0);
      } else {
        // Rounded half up, without a library call: a float times 65535 is
        // exact in a double, and so is it plus 0.5, so truncating that (it is
        // never negative) rounds exactly.
        const double scaled = std::clamp(double(noise[x]), 0.0, 1.0) * 65535.0;
        painted = itself ? Sample(scaled + 0.5)  // NOLINT(bugprone-incorrect-roundings): exact, as said
                         : To16(Evaluate(ramp, stretch(noise[x])));
      }
      row[x] = target.filter == host::Filter::plain ? painted : Difference(painted, row[x]);
    }
  }
}

void PaintBand(const std::vector<PlanePainter>& painters, const Stretch& stretch, const Pattern& pattern,
               const PaintTarget& target, std::int32_t from, std::int32_t to, Picture& picture) {
  const std::int32_t bits = picture.document.bitsPerSample;
  for (std::int32_t plane = 0; plane < target.planes; ++plane) {
    const PlanePainter& painter = painters[std::size_t(plane)];
    if (!pattern.isFloat && bits == 8) {
      PaintFromBytes(painter.table8, pattern, target, plane, from, to, picture);
    } else if (!pattern.isFloat) {
      PaintFromBytes(painter.table16, pattern, target, plane, from, to, picture);
    } else if (bits == 16) {
      PaintFromFloats<std::uint16_t>(painter.ramp, stretch, pattern, target, plane, from, to, picture);
    } else {
      PaintFromFloats<float>(painter.ramp, stretch, pattern, target, plane, from, to, picture);
    }
  }
}

}  // namespace

void PaintLook(const Look& look, const Pattern& pattern, const LookColours& colours, const PaintTarget& target,
               Picture& picture) {
  const Stretch stretch = StretchOf(look, pattern);
  std::vector<PlanePainter> painters;
  for (std::int32_t plane = 0; plane < target.planes; ++plane) {
    painters.push_back(MakePainter(RampOfPlane(look, colours, picture, plane), stretch));
  }
  // Bands of 64 rows, several at once (files/band_pool.h).
  BandWork work;
  work.bands = (pattern.height + 63) / 64;
  work.threads = std::max(target.threads, 1);
  work.encode = [&](std::int32_t band, std::int32_t, std::int32_t) {
    PaintBand(painters, stretch, pattern, target, band * 64, std::min(band * 64 + 64, pattern.height), picture);
    return std::string();
  };
  work.emit = [](std::int32_t, std::int32_t) { return std::string(); };
  // Painting fails nowhere and stops nowhere: every band is painted.
  (void)RunBands(work);
}

}  // namespace orvel
