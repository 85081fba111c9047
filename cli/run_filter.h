// One run of a filter over a picture, through the host.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/recording.h"
#include "files/picture.h"
#include "host/host.h"

namespace orvel {

struct RunRequest {
  host::Filter filter = host::Filter::plain;
  Area area;
  std::uint8_t foreground[4] = {0, 0, 0, 0};
  std::uint8_t background[4] = {255, 255, 255, 255};
  bool centred = false;
  Look look;                  // beyond the editor's picture: drawn by the module, painted here
  bool filterExtras = false;  // hand the extra planes (alpha) to the module too
  std::int32_t threads = 1;   // that paint a look
  bool replay = false;        // hand `recorded` to the module at start
  RecordedItems recorded;
  std::uint32_t tickCount = 1;    // the fresh seed TickCount answers
  host::FailService failService;  // for tests: failures of the host's services
  std::function<bool()> shouldStop;
  std::function<void(std::int32_t, std::int32_t)> onProgress;
};

// What a run over a picture came to: the run's result (host::FirstFailure),
// what the module recorded and what it did wrong.
struct RunOutcome {
  std::int16_t result = 0;
  RecordedItems written;            // what the module recorded at finish
  std::vector<std::string> errors;  // anything it did against the host interface
};

// Runs the filter over the mode's planes (all planes with filterExtras)
// within the area; only those samples are replaced by the result. They go
// over to the host's scales for the run and come back, every other sample
// is left as it is. With a look, the module draws the pattern over a grey
// canvas of its own and the look paints it into the area.
RunOutcome RunModule(const host::Module& module, Picture& picture, const RunRequest& request);
// The pattern a look paints from, over the request's area for a picture of
// this depth: the module's plain picture of PatternFor's canvas, enlarged.
RunOutcome DrawPattern(const host::Module& module, const RunRequest& request, std::int32_t bitsPerSample,
                       Pattern& pattern);

// A module result in words: "cancelled", "out of memory", ...
using host::ResultText;
// A failing module result as the command says it: "the filter failed: out of memory (-108)".
std::string FilterFailure(std::int16_t result);

// The default colours in a mode's own planes: black and white.
void DefaultColours(Mode mode, std::uint8_t foreground[4], std::uint8_t background[4]);

// Whether the module can run over the area of a picture of this shape:
// inside it, not empty, and within what the module can allocate and count.
// Answers "" or a reason.
using host::kMaxPlanes;
struct Shape {
  std::int32_t width = 0, height = 0, planes = 0, bitsPerSample = 8;
};
host::Problem CheckArea(const Shape& shape, const Area& area, const Look& look = {});

// An area of the picture as viewers show it, turned or mirrored by its
// orientation (1 to 8, as TIFF and Exif number them), as the same samples
// lie in the picture as stored, `width` x `height`.
Area StoredArea(const Area& shown, std::uint16_t orientation, std::int32_t width, std::int32_t height);

// Whether the area tiles seamlessly: both its sides multiples of
// kNoiseTileSide (host_interface.h), or enlarged by a scale, multiples of
// kNoiseTileSide × scale of at least kFullPatternSide × scale (look.h).
// Answers "" when it does, else a reason naming the nearest sizes that do.
using host::kNoiseTileSide;
host::Problem CheckTileable(const Area& area, std::int32_t scale = 1);

// The seed in recorded items, if any.
bool FindSeed(const RecordedItems& items, std::uint32_t& seed);

// A fresh seed from the clock, as the editor's tick count would give.
std::uint32_t ClockTicks();

}  // namespace orvel
