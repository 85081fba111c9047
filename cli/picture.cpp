/*
 * Builds a picture's planar samples, fills a new canvas with blank values and converts samples
 * between 8-bit, 16-bit and float. MakeCanvas and ConvertDepth set a document's sizes first, since
 * AllocateSamples computes the block from them. Values then pass through a unit scale picked for
 * the plane by ScaleOf: ToUnit leaves the old depth and FromUnit enters the new one, rounded and
 * clamped for the integer cast that follows.
 */
#include "picture.h"

#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace orvel {

std::int16_t ColorModeCode(Mode mode) {
  switch (mode) {
    case Mode::grey:
      return 1;
    case Mode::rgb:
      return 3;
    case Mode::cmyk:
      return 4;
    case Mode::lab:
      return 9;
    case Mode::multichannel:
      return 7;
    case Mode::duotone:
      return 8;
  }
  return 1;
}

const char* ModeName(Mode mode) {
  switch (mode) {
    case Mode::grey:
      return "grey";
    case Mode::rgb:
      return "rgb";
    case Mode::cmyk:
      return "cmyk";
    case Mode::lab:
      return "lab";
    case Mode::multichannel:
      return "multichannel";
    case Mode::duotone:
      return "duotone";
  }
  return "?";
}

// Multichannel has no fixed plane count, so the caller's number is returned as it is; the other
// modes ignore it.
std::int32_t ModePlanes(Mode mode, std::int32_t multichannelPlanes) {
  switch (mode) {
    case Mode::grey:
    case Mode::duotone:
      return 1;
    case Mode::rgb:
    case Mode::lab:
      return 3;
    case Mode::cmyk:
      return 4;
    case Mode::multichannel:
      return multichannelPlanes;
  }
  return 1;
}

void AllocateSamples(standin::Document& d) {
  const std::size_t size = std::size_t(d.planes) * std::size_t(d.height) * std::size_t(d.rowStride);
  // Swapping with an empty vector frees the old block before the new one is reserved, so the two
  // do not take memory together.
  std::vector<std::uint8_t>().swap(d.samples);
  // Reserving yields the address without writing to the block. The huge-page advice has to come
  // before resize, whose zeroing touches the pages.
  d.samples.reserve(size);
  constexpr std::uintptr_t kHuge = std::uintptr_t(2) << 20;
  const auto begin = reinterpret_cast<std::uintptr_t>(d.samples.data());
  // Advice is given for whole 2 MiB pages inside the block, so the start rounds up and the end
  // down. A block from 3 to 9 MiB gets 4 to 8; one from 3 to 5 gives 4 and 4, and madvise is
  // skipped.
  const std::uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t last = (begin + size) & ~(kHuge - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  d.samples.resize(size);
}

namespace {

// A plane's samples as doubles on a unit scale (0..1; Lab a* and b*: 0.5 at
// the neutral, 256 units of a* per unit), and back.
double ToUnit(double v, std::int32_t bits, PlaneScale scale) {
  switch (scale) {
    case PlaneScale::plain:
      return bits == 8 ? v / 255.0 : bits == 16 ? v / 65535.0 : v;
    case PlaneScale::labLightness:
      return bits == 8 ? v / 255.0 : bits == 16 ? v / 65535.0 : v / 100.0;
    case PlaneScale::labChroma:
      // Neutral chroma is 0.5 at each depth: 128 / 256, 32768 / 65536 and 0 / 256 + 0.5.
      return bits == 8 ? v / 256.0 : bits == 16 ? v / 65536.0 : v / 256.0 + 0.5;
  }
  return v;
}

// Integers are rounded to the nearest and held in range.
double FromUnit(double u, std::int32_t bits, PlaneScale scale) {
  double v = u;
  switch (scale) {
    case PlaneScale::plain:
      v = bits == 8 ? u * 255.0 : bits == 16 ? u * 65535.0 : u;
      break;
    case PlaneScale::labLightness:
      v = bits == 8 ? u * 255.0 : bits == 16 ? u * 65535.0 : u * 100.0;
      break;
    case PlaneScale::labChroma:
      v = bits == 8 ? u * 256.0 : bits == 16 ? u * 65536.0 : (u - 0.5) * 256.0;
      break;
  }
  if (bits == 32) return v;
  // NaN would pass through clamp, and casting it to an integer is undefined, so it becomes 0.
  // Float samples have returned above with NaN and out-of-range values kept.
  if (std::isnan(v)) return 0;
  // Chroma needs the clamp even within the unit scale: 1.0 at 8 bits gives 256, held to 255.
  return std::clamp(std::nearbyint(v), 0.0, bits == 8 ? 255.0 : 65535.0);
}

double Sample(const standin::Document& d, std::int32_t plane, std::int32_t y, std::int32_t x) {
  if (d.bitsPerSample == 8) return d.Row(plane, y)[x];
  if (d.bitsPerSample == 16) return Row16(d, plane, y)[x];
  return RowFloat(d, plane, y)[x];
}

void FillPlane(standin::Document& d, std::int32_t plane, double value) {
  for (std::int32_t y = 0; y < d.height; ++y) {
    if (d.bitsPerSample == 8) {
      std::fill_n(d.Row(plane, y), d.width, std::uint8_t(value));
    } else if (d.bitsPerSample == 16) {
      std::fill_n(Row16(d, plane, y), d.width, std::uint16_t(value));
    } else {
      std::fill_n(RowFloat(d, plane, y), d.width, float(value));
    }
  }
}

}  // namespace

std::string MakeCanvas(Mode mode, std::int32_t modePlanes, std::int32_t extraPlanes, std::int32_t width,
                       std::int32_t height, std::int32_t bitsPerSample, Picture& picture, bool fill) {
  picture.mode = mode;
  picture.modePlanes = modePlanes;
  picture.extras.assign(std::size_t(extraPlanes), ExtraKind::unassociatedAlpha);
  standin::Document& d = picture.document;
  d.width = width;
  d.height = height;
  d.planes = modePlanes + extraPlanes;
  d.bitsPerSample = bitsPerSample;
  d.colorMode = ColorModeCode(mode);
  d.rowStride = width * (bitsPerSample / 8);
  AllocateSamples(d);
  // Without fill, the mode's planes keep the zeros from AllocateSamples, while the extra planes
  // are still set.
  for (std::int32_t p = fill ? 0 : modePlanes; p < d.planes; ++p) {
    const PlaneScale scale = ScaleOf(picture, p);
    // CMYK's own four planes start at 0, chroma at its neutral and the rest, extra planes
    // included, at 1: at 8 bits 0, 128 and 255.
    const double unit = scale == PlaneScale::labChroma ? 0.5 : mode == Mode::cmyk && p < 4 ? 0.0 : 1.0;
    FillPlane(d, p, FromUnit(unit, bitsPerSample, scale));
  }
  return "";
}

void ConvertDepth(Picture& picture, std::int32_t bitsPerSample) {
  const standin::Document& from = picture.document;
  if (from.bitsPerSample == bitsPerSample) return;
  standin::Document to;
  to.width = from.width;
  to.height = from.height;
  to.planes = from.planes;
  to.colorMode = from.colorMode;
  to.bitsPerSample = bitsPerSample;
  to.rowStride = to.width * (bitsPerSample / 8);
  AllocateSamples(to);
  for (std::int32_t p = 0; p < to.planes; ++p) {
    const PlaneScale scale = ScaleOf(picture, p);
    for (std::int32_t y = 0; y < to.height; ++y) {
      for (std::int32_t x = 0; x < to.width; ++x) {
        // From 8 to 16 bits, a plain 200 becomes 200 / 255 * 65535 = 51400 and a chroma 128
        // becomes 32768.
        const double v = FromUnit(ToUnit(Sample(from, p, y, x), from.bitsPerSample, scale), bitsPerSample, scale);
        if (bitsPerSample == 8) {
          to.Row(p, y)[x] = std::uint8_t(v);
        } else if (bitsPerSample == 16) {
          Row16(to, p, y)[x] = std::uint16_t(v);
        } else {
          RowFloat(to, p, y)[x] = float(v);
        }
      }
    }
  }
  // The reference named from points at this document, so the move has to wait until the last
  // sample is read; until then both sample blocks are held.
  picture.document = std::move(to);
}

}  // namespace orvel
