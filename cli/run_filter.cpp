#include "cli/run_filter.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <limits>

#include "files/host_scales.h"

namespace orvel {

namespace {

// The area of the first `planes` planes between the picture's scales and the
// host's (host_scales.h).
void ConvertArea(Picture& picture, const Area& area, std::int32_t planes, bool toHost) {
  host::Document& d = picture.document;
  for (std::int32_t p = 0; p < planes; ++p) {
    const PlaneScale scale = ScaleOf(picture, p);
    if (d.bitsPerSample == 8 || (d.bitsPerSample == 32 && scale == PlaneScale::plain)) continue;
    for (std::int32_t y = area.y; y < area.y + area.height; ++y) {
      if (d.bitsPerSample == 16) {
        std::uint16_t* row = Row16(d, p, y) + area.x;
        for (std::int32_t x = 0; x < area.width; ++x) {
          row[x] = toHost ? PictureToHost16(row[x], scale) : HostToPicture16(row[x], scale);
        }
      } else {
        float* row = RowFloat(d, p, y) + area.x;
        for (std::int32_t x = 0; x < area.width; ++x) {
          row[x] = toHost ? PictureToHostFloat(row[x], scale) : HostToPictureFloat(row[x], scale);
        }
      }
    }
  }
}

}  // namespace

RunOutcome DrawPattern(const host::Module& module, const RunRequest& request, std::int32_t bitsPerSample,
                       Pattern& pattern) {
  const Look& look = request.look;
  const Area& area = request.area;
  const PatternShape shape = PatternFor(look, area.width, area.height, bitsPerSample);
  RunOutcome outcome;
  Picture drawn;
  if (MakeCanvas(Mode::grey, 1, 0, shape.width, shape.height, shape.bitsPerSample, drawn, false)) {
    outcome.result = host::kResultOutOfMemory;
    return outcome;
  }
  // The plain pattern: the noise bytes themselves (background 0, foreground 255) or its floats.
  RunRequest plain = request;
  plain.look = {};
  plain.filter = host::Filter::plain;
  plain.area = {0, 0, shape.width, shape.height};
  plain.filterExtras = false;
  std::fill_n(plain.foreground, 4, std::uint8_t(255));
  std::fill_n(plain.background, 4, std::uint8_t(0));
  outcome = RunModule(module, drawn, plain);
  if (outcome.result == 0 && outcome.errors.empty()) {
    pattern = EnlargePattern(std::move(drawn.document), look.scale, area.width, area.height);
  }
  return outcome;
}

namespace {

RunOutcome RunLook(const host::Module& module, Picture& picture, const RunRequest& request) {
  Pattern pattern;
  const RunOutcome outcome = DrawPattern(module, request, picture.document.bitsPerSample, pattern);
  if (outcome.result != 0 || !outcome.errors.empty()) return outcome;
  LookColours colours;
  std::copy_n(request.foreground, 4, colours.foreground);
  std::copy_n(request.background, 4, colours.background);
  const PaintTarget target{request.area.x, request.area.y,
                           request.filterExtras ? picture.document.planes : picture.modePlanes, request.filter,
                           request.threads};
  PaintLook(request.look, pattern, colours, target, picture);
  return outcome;
}

}  // namespace

RunOutcome RunModule(const host::Module& module, Picture& picture, const RunRequest& request) {
  if (!IsEditorLook(request.look)) return RunLook(module, picture, request);
  // The host sees only the planes the filter takes: they come first, and it
  // reaches no plane past its count.
  const std::int32_t allPlanes = picture.document.planes;
  const std::int32_t planes = request.filterExtras ? allPlanes : picture.modePlanes;
  ConvertArea(picture, request.area, planes, true);
  picture.document.planes = planes;
  const host::OwnedHost owned(host::CreateHost(module, std::move(picture.document)));
  host::Host* host = owned.get();
  host::Settings& s = host::HostSettings(host);
  s.filterArea.top = std::int16_t(request.area.y);
  s.filterArea.left = std::int16_t(request.area.x);
  s.filterArea.bottom = std::int16_t(request.area.y + request.area.height);
  s.filterArea.right = std::int16_t(request.area.x + request.area.width);
  std::copy_n(request.foreground, 4, s.foreground);
  std::copy_n(request.background, 4, s.background);
  s.altDown = request.centred;
  s.tickCount = request.tickCount;
  s.recorded.present = request.replay;
  s.recorded.items = request.recorded;
  s.recorded.replayMode = 0;
  s.delivery = host::TileDelivery::inPlace;
  // The editor does not fence off unlocked buffers; doing so costs more than
  // the run itself on large pictures.
  s.protectUnlockedBuffers = false;
  // The tests run the module over leftover bytes and hold it to writing
  // every byte of a buffer before reading it; here a fill would cost a pass
  // over the noise field, the largest buffer, for nothing.
  s.leftoverInNewBuffers = false;
  s.failService = request.failService;
  s.shouldStop = request.shouldStop;
  s.onProgress = request.onProgress;

  const host::SelectorResults run = host::RunFilter(host, request.filter);
  RunOutcome outcome;
  outcome.result = host::FirstFailure(run);
  const host::Log& log = host::HostLog(host);
  outcome.written = log.written.items;
  outcome.errors = log.errors;
  picture.document = std::move(host::HostDocument(host));
  picture.document.planes = allPlanes;
  ConvertArea(picture, request.area, planes, false);
  return outcome;
}

void DefaultColours(Mode mode, std::uint8_t foreground[4], std::uint8_t background[4]) {
  std::fill_n(foreground, 4, std::uint8_t(0));
  std::fill_n(background, 4, std::uint8_t(255));
  if (mode == Mode::cmyk) {
    // Ink amounts: black is full key ink, white no ink.
    const std::uint8_t black[4] = {0, 0, 0, 255};
    std::copy_n(black, 4, foreground);
    std::fill_n(background, 4, std::uint8_t(0));
  } else if (mode == Mode::lab) {
    // 128 is the middle of 8-bit a* and b*, which means no colour. The 0 and 255 filled in above
    // would tint black and white.
    foreground[1] = foreground[2] = 128;
    background[1] = background[2] = 128;
  }
}

std::string FilterFailure(std::int16_t result) {
  return "the filter failed: " + ResultText(result) + " (" + std::to_string(result) + ")";
}

host::Problem CheckArea(const Shape& d, const Area& area, const Look& look) {
  const std::string text = std::to_string(area.x) + "," + std::to_string(area.y) + "," + std::to_string(area.width) +
                           "," + std::to_string(area.height);
  if (area.width <= 0 || area.height <= 0) return "the area " + text + " is empty";
  // The host record counts planes in 16 bits.
  if (d.planes > kMaxPlanes) {
    return "the picture has " + std::to_string(d.planes) + " planes, more than the " + std::to_string(kMaxPlanes) +
           " the host can count";
  }
  if (std::int64_t(area.x) + area.width > d.width || std::int64_t(area.y) + area.height > d.height) {
    return "the area " + text + " lies outside the " + std::to_string(d.width) + " x " + std::to_string(d.height) +
           " picture";
  }
  // A look's pattern is drawn over a canvas of its own size and depth.
  const PatternShape drawn = IsEditorLook(look) ? PatternShape{area.width, area.height, d.bitsPerSample}
                                                : PatternFor(look, area.width, area.height, d.bitsPerSample);
  const std::int64_t field = host::NoiseFieldBytes(drawn.width, drawn.height, drawn.bitsPerSample);
  constexpr std::int64_t kMax = host::kMaxBufferBytes;
  if (field > kMax) {
    return "a " + std::to_string(drawn.width) + " x " + std::to_string(drawn.height) + " area at " +
           std::to_string(drawn.bitsPerSample) + " bits needs a " + std::to_string(field) +
           "-byte noise field, more than the module can allocate (" + std::to_string(kMax) + ")";
  }
  return {};
}

Area StoredArea(const Area& shown, std::uint16_t orientation, std::int32_t width, std::int32_t height) {
  const auto [x, y, w, h] = shown;
  switch (orientation) {
    case 2:  // mirrored left to right
      return {width - x - w, y, w, h};
    case 3:  // turned half round
      return {width - x - w, height - y - h, w, h};
    case 4:  // mirrored top to bottom
      return {x, height - y - h, w, h};
    case 5:  // rows shown as columns
      return {y, x, h, w};
    case 6:  // turned a quarter clockwise to be shown
      return {y, height - x - w, h, w};
    case 7:
      return {width - y - h, height - x - w, h, w};
    case 8:  // turned a quarter anticlockwise to be shown
      return {width - y - h, x, h, w};
    default:
      return shown;
  }
}

namespace {

// The sides that tile next to a side, the nearer first (both when equally near):
// multiples of `tile`, from `least` on.
std::vector<std::int32_t> TilingSides(std::int32_t side, std::int32_t tile, std::int32_t least) {
  if (side % tile == 0 && side >= least) return {side};
  const std::int32_t below = side / tile * tile, above = std::max(below + tile, least);
  std::vector<std::int32_t> sides;
  if (above <= kMaxSide) sides.push_back(above);
  if (below >= least) sides.insert(side - below <= above - side ? sides.begin() : sides.end(), below);
  return sides;
}

}  // namespace

host::Problem CheckTileable(const Area& area, std::int32_t scale) {
  // An enlarged pattern wraps around when it is drawn at its full size (look.h).
  const std::int32_t tile = kNoiseTileSide * scale, least = scale == 1 ? tile : kFullPatternSide * scale;
  if (area.width % tile == 0 && area.height % tile == 0 && area.width >= least && area.height >= least) return {};
  struct Size {
    std::int32_t width, height;
  };
  std::vector<Size> sizes;
  for (std::int32_t w : TilingSides(area.width, tile, least))
    for (std::int32_t h : TilingSides(area.height, tile, least)) sizes.push_back({w, h});
  auto distance = [&](const Size& s) { return std::abs(s.width - area.width) + std::abs(s.height - area.height); };
  std::stable_sort(sizes.begin(), sizes.end(), [&](const Size& a, const Size& b) { return distance(a) < distance(b); });
  const std::string multiple = scale == 1 ? std::to_string(kNoiseTileSide)
                                          : std::to_string(tile) + " from " + std::to_string(least) +
                                                " on, for --scale " + std::to_string(scale);
  std::string text = "--tileable: " + std::to_string(area.width) + "x" + std::to_string(area.height) +
                     " does not tile (both sides must be multiples of " + multiple + ")";
  if (sizes.empty()) return text + "; no side up to " + std::to_string(kMaxSide) + " is one";
  text += "; the nearest sizes that do: ";
  for (std::size_t i = 0; i < sizes.size(); ++i)
    text += (i ? ", " : "") + std::to_string(sizes[i].width) + "x" + std::to_string(sizes[i].height);
  return text;
}

// If several items carry the seed key, the last one wins. Without one, seed is left untouched.
bool FindSeed(const RecordedItems& items, std::uint32_t& seed) {
  bool found = false;
  for (const auto& [key, value] : items) {
    if (key == kSeedKey) {
      seed = std::uint32_t(value);
      found = true;
    }
  }
  return found;
}

std::uint32_t ClockTicks() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  // The low 32 bits of a nanosecond count repeat about every 4.3 seconds, so the high half is
  // folded in below. The factor for the process id is odd, which gives different ids different
  // 32-bit products.
  const auto ns = std::uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
  // Two runs in the same instant differ by their process ids.
  return std::uint32_t(ns ^ (ns >> 32)) ^ (std::uint32_t(getpid()) * 2654435761u);
}

}  // namespace orvel
