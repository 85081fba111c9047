// Runs of the command's looks through the module, and measures of the
// patterns they make.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/run_filter.h"
#include "files/picture.h"
#include "look/look.h"

namespace looktest {

// The module file, loaded once per test program.
const host::Module& LoadedModule();

struct Render {
  host::Filter filter = host::Filter::plain;
  orvel::Mode mode = orvel::Mode::grey;
  std::int32_t planes = 1;  // of the mode; more are extra planes
  std::int32_t bits = 8;
  std::int32_t width = 0, height = 0;
  orvel::Area area{};  // empty: the whole picture
  std::uint32_t seed = 0;
  bool centred = false;
  bool filterExtras = false;
  orvel::Look look;
  std::uint8_t foreground[4] = {0, 0, 0, 0};
  std::uint8_t background[4] = {255, 255, 255, 255};
  // Paint through the look even when it asks for nothing beyond the editor's
  // picture (the module paints that itself).
  bool paintThroughLook = false;
  std::int32_t threads = 1;  // that paint the look
};

// A picture whose samples all come from an integer hash (the difference
// filter's input), or a fresh canvas for the plain filter, run through
// RunModule with the look; the result must be 0.
orvel::Picture RunRender(const Render& render);

// The module's picture of a look's pattern, enlarged: what the look paints from.
orvel::Pattern DrawPattern(const Render& render);

// The pattern's levels as doubles 0..1 (8-bit: n / 255), row after row.
std::vector<double> Levels(const orvel::Pattern& pattern);

// The distance along rows at which the pattern's autocorrelation first falls
// to a half, in pixels (linear between whole distances), over every fourth row.
double HalfCorrelationDistance(const std::vector<double>& levels, std::int32_t width, std::int32_t height);

// The amplitude of a periodic component of the rows with `frequency` cycles
// per row (in the levels' units): the rows' spectral power there, averaged
// over the rows, above the median power of the frequencies around it
// (frequency ± 1 .. ± `around`), as the amplitude of a cosine with that power.
double LineAmplitude(const std::vector<double>& levels, std::int32_t width, std::int32_t height, std::int32_t frequency,
                     std::int32_t around);

}  // namespace looktest
