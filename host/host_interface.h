// The host interface as a host sees it: the selectors, the result codes and
// their words, the recorded seed's key, the colour mode codes, the limits of
// the record's 16-bit counts, the sample scales and the noise field's size
// rule. The host, the picture files, the orvel command and the tests all take
// these facts from here; the module states them on its own side.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

namespace host {

// Selector numbers. 0 and 1 are answered with 0 and change nothing.
constexpr std::int16_t kPrepare = 2;
constexpr std::int16_t kStart = 3;
constexpr std::int16_t kContinue = 4;
constexpr std::int16_t kFinish = 5;

// Result codes of a selector; any other non-zero one is a host service's own.
constexpr std::int16_t kResultDone = 0;
constexpr std::int16_t kResultCancelled = 1;
constexpr std::int16_t kResultOutOfMemory = -108;  // no globals block, or a buffer larger than can be allocated
constexpr std::int16_t kResultBadSelector = -30100;
constexpr std::int16_t kResultBadDepth = -30101;

inline std::string ResultText(std::int16_t result) {
  switch (result) {
    case kResultDone:
      return "done";
    case kResultCancelled:
      return "cancelled";
    case kResultOutOfMemory:
      return "out of memory";
    case kResultBadSelector:
      return "unsupported request";
    case kResultBadDepth:
      return "unsupported depth";
    default:
      return "host service error " + std::to_string(result);
  }
}

// The one recorded key, 'FlRs': the run's seed.
constexpr std::uint32_t kSeedKey = 0x466C5273;

// Colour mode codes of the host record. The module tells rgb, cmyk,
// multichannel, duotone and lab apart (and a few modes no file here holds);
// grey has no code of its own among those, and 1 is this host's. Lab is 9 at
// every depth, as the editor reports it.
constexpr std::int16_t kModeGrey = 1;
constexpr std::int16_t kModeRgb = 3;
constexpr std::int16_t kModeCmyk = 4;
constexpr std::int16_t kModeMultichannel = 7;
constexpr std::int16_t kModeDuotone = 8;
constexpr std::int16_t kModeLab = 9;

// The record counts in 16 bits: the widest and highest document, and the
// most planes.
constexpr std::int32_t kMaxSide = 32767;
constexpr std::int32_t kMaxPlanes = 32767;

// Samples as the host holds them: 8-bit 0..255, 16-bit 0..32768, float
// 0.0..1.0; the Lab colour planes' neutral is 128, 16384 and 0.5.
constexpr std::uint16_t kHostMax16 = 32768;
constexpr std::uint16_t kHostNeutral16 = 16384;
constexpr float kHostNeutralFloat = 0.5f;

// The module's 16-bit noise: its 8-bit noise value widened, rounded to
// nearest. A host that paints the pattern itself (look/) paints the editor's
// 16-bit picture with it.
constexpr std::uint16_t Widen8To16(std::uint8_t v) { return std::uint16_t((std::uint32_t(v) * 32768u + 127u) / 255u); }
static_assert(Widen8To16(0) == 0 && Widen8To16(128) == 16448 && Widen8To16(255) == kHostMax16);

// The noise grows from a coarse grid of one sample per kNoiseTileSide rows
// and columns: its field is at least that high and wide, and it wraps
// around, so an area whose sides are both multiples of it tiles seamlessly.
constexpr std::int32_t kNoiseTileSide = 128;

// The noise field of a filter area: at least 128 × 128 samples, rows of
// bytesPerSample × columns rounded up to 4 bytes. It is one host buffer, whose
// size the allocation takes as an int32: a larger field fails with -108.
constexpr std::int64_t NoiseFieldBytes(std::int64_t width, std::int64_t height, std::int32_t bitsPerSample) {
  const std::int64_t columns = std::max<std::int64_t>(width, kNoiseTileSide);
  const std::int64_t rows = std::max<std::int64_t>(height, kNoiseTileSide);
  return ((bitsPerSample / 8 * columns + 3) & ~std::int64_t(3)) * rows;
}
constexpr std::int64_t kMaxBufferBytes = std::numeric_limits<std::int32_t>::max();
static_assert(NoiseFieldBytes(1, 1, 8) == 128 * 128 && NoiseFieldBytes(129, 200, 16) == 260 * 200);

}  // namespace host
