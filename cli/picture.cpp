#include "picture.h"

#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "sample_scale.h"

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
  std::vector<std::uint8_t>().swap(d.samples);
  d.samples.reserve(size);
  constexpr std::uintptr_t kHuge = std::uintptr_t(2) << 20;
  const auto begin = reinterpret_cast<std::uintptr_t>(d.samples.data());
  const std::uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t last = (begin + size) & ~(kHuge - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  d.samples.resize(size);
}

namespace {

// The white, opaque value of a plane on a depth's scale.
void FillPlane(standin::Document& d, std::int32_t plane, double unit) {
  for (std::int32_t y = 0; y < d.height; ++y) {
    if (d.bitsPerSample == 8) {
      std::fill_n(d.Row(plane, y), d.width, std::uint8_t(std::lround(unit * 255)));
    } else if (d.bitsPerSample == 16) {
      std::fill_n(Row16(d, plane, y), d.width, std::uint16_t(std::lround(unit * kHostMax16)));
    } else {
      std::fill_n(RowFloat(d, plane, y), d.width, float(unit));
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
  for (std::int32_t p = 0; fill && p < d.planes; ++p) {
    double unit = 1.0;
    if (mode == Mode::cmyk && p < 4) unit = 0.0;
    if (IsLabChroma(picture, p)) unit = 0.5;
    if (unit == 0.5 && bitsPerSample == 8) {
      for (std::int32_t y = 0; y < height; ++y) std::fill_n(d.Row(p, y), width, std::uint8_t(128));
    } else {
      FillPlane(d, p, unit);
    }
  }
  return "";
}

namespace {

// One plane's samples as doubles on the unit scale: 8-bit Lab a*/b* are
// offsets from 128 with 256 per unit, like the 16-bit and float ones.
double ToUnit(const standin::Document& d, std::int32_t plane, std::int32_t y, std::int32_t x, bool chroma) {
  if (d.bitsPerSample == 8) return chroma ? d.Row(plane, y)[x] / 256.0 : d.Row(plane, y)[x] / 255.0;
  if (d.bitsPerSample == 16) return Row16(d, plane, y)[x] / double(kHostMax16);
  return RowFloat(d, plane, y)[x];
}

}  // namespace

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
    const bool chroma = IsLabChroma(picture, p);
    for (std::int32_t y = 0; y < to.height; ++y) {
      for (std::int32_t x = 0; x < to.width; ++x) {
        // Exact paths first: the widening the module uses, and its inverse.
        if (from.bitsPerSample == 8 && bitsPerSample == 16 && !chroma) {
          Row16(to, p, y)[x] = Widen8To16(from.Row(p, y)[x]);
          continue;
        }
        if (from.bitsPerSample == 16 && bitsPerSample == 8 && !chroma) {
          to.Row(p, y)[x] = Narrow16To8(Row16(from, p, y)[x]);
          continue;
        }
        const double u = ToUnit(from, p, y, x, chroma);
        if (bitsPerSample == 8) {
          const double scaled = u * (chroma ? 256.0 : 255.0);
          to.Row(p, y)[x] = std::uint8_t(std::clamp(std::lround(scaled), 0L, 255L));
        } else if (bitsPerSample == 16) {
          Row16(to, p, y)[x] = std::uint16_t(std::clamp(std::lround(u * kHostMax16), 0L, long(kHostMax16)));
        } else {
          RowFloat(to, p, y)[x] = float(u);
        }
      }
    }
  }
  picture.document = std::move(to);
}

}  // namespace orvel
