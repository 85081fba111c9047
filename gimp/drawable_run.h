// One run of a filter over a GIMP drawable, through the host library: the
// filter area is the drawable's selection bounds, read from GIMP's buffer in
// the drawable's own components and tone curve at the module's depth, run as
// a document of its own and written back to the shadow buffer, which GIMP
// merges through the selection mask.
#pragma once

#include <libgimp/gimp.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/host.h"

namespace orvel_gimp {

// The drawable as a run sees it.
struct DrawableArea {
  gint32 drawable = -1;
  gint x = 0, y = 0, width = 0, height = 0;  // the selection's bounds within the drawable
  bool grey = false;
  bool alpha = false;
  bool linear = false;
  std::int32_t bitsPerSample = 8;  // the module's depth: 8, 16 or 32 (float)
  const Babl* format = nullptr;    // interleaved samples at that depth, alpha last
  std::int32_t Channels() const { return (grey ? 1 : 3) + (alpha ? 1 : 0); }
  std::size_t Bytes() const {
    return std::size_t(width) * std::size_t(height) * std::size_t(Channels() * bitsPerSample / 8);
  }
};

// The area, or why the filter cannot run over this drawable (an indexed
// image, an empty selection).
host::Problem DescribeDrawable(gint32 drawable, DrawableArea& area);

struct Choice {
  host::Filter filter = host::Filter::plain;
  std::uint32_t seed = 0;
  bool centred = false;
};

// What a run over the pixels came to: the run's result (host::FirstFailure),
// the seed the module recorded and what it did wrong.
struct RunOutcome {
  std::int16_t result = 0;
  std::uint32_t seedUsed = 0;       // as the module recorded it
  std::vector<std::string> errors;  // anything the module did against the host interface
};

// The area's samples, interleaved in area.format.
std::vector<std::uint8_t> ReadArea(const DrawableArea& area);

// Runs the filter over `pixels` (as ReadArea gives them) with GIMP's context
// colours; the mode's planes are replaced by the result and alpha is kept.
// On a failure or a stop `pixels` are left as they were.
RunOutcome RunOverPixels(const host::Module& module, const DrawableArea& area, const Choice& choice,
                         std::vector<std::uint8_t>& pixels, const std::function<void(double)>& onProgress);

// Puts the result into the shadow buffer and merges it into the drawable
// through the selection, as one undo step.
void WriteResult(const DrawableArea& area, const std::vector<std::uint8_t>& pixels);

}  // namespace orvel_gimp
