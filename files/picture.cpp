/*
 * Turns a requested picture shape into planar sample memory, and fills or converts those samples.
 * A reader first describes the shape as a Claim and has it checked against the file's length and
 * the memory budget. AllocateSamples does no such check and takes its size from the document's
 * planes, height and row stride, so these must be set before it runs. MakeCanvas and ConvertDepth
 * both allocate through it, then go through one unit scale, so that the same value means the same
 * tone at 8 bits, 16 bits and float.
 */
#include "files/picture.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>

#include "files/one_line.h"
#include "host/guarded_memory.h"

namespace orvel {

std::int16_t ColorModeCode(Mode mode) {
  switch (mode) {
    case Mode::grey:
      return host::kModeGrey;
    case Mode::rgb:
      return host::kModeRgb;
    case Mode::cmyk:
      return host::kModeCmyk;
    case Mode::lab:
      return host::kModeLab;
    case Mode::multichannel:
      return host::kModeMultichannel;
    case Mode::duotone:
      return host::kModeDuotone;
  }
  // Reached only by a value outside the enumeration. The switch has no default, so a compiler can
  // warn when a new mode lacks a case.
  return host::kModeGrey;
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

MemoryBudget DefaultMemoryBudget() {
  const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
  std::uint64_t memory = pages > 0 && pageSize > 0 ? std::uint64_t(pages) * std::uint64_t(pageSize) : 0;
  // A container's limit, where it has one ("max" where it has none).
  std::ifstream limitFile("/sys/fs/cgroup/memory.max");
  std::uint64_t limit = 0;
  // Reading "max" or a missing file fails and leaves the limit at 0, so the machine's own figure
  // stands.
  if (limitFile >> limit && limit > 0 && (memory == 0 || limit < memory)) memory = limit;
  // With neither figure known, 4 GiB is assumed, which makes the budget 2 GiB.
  if (memory == 0) memory = std::uint64_t(4) << 30;
  return MemoryBudget{memory / 2};
}

std::string SizeText(std::uint64_t bytes) {
  static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  double value = double(bytes);
  int unit = -1;
  // The unit starts at -1, so sizes under 1024 get no bracket, and it stops at 5, the last name.
  // 8589934592 is divided three times and gives 8.0 with unit 2, GiB.
  while (value >= 1024.0 && unit < 5) {
    value /= 1024.0;
    ++unit;
  }
  char text[32] = "";
  if (unit >= 0) std::snprintf(text, sizeof text, " (%.1f %s)", value, kUnits[unit]);
  return std::to_string(bytes) + " bytes" + text;
}

std::uint64_t Claim::SampleBytes() const {
  // Depths under 8 bits count as a whole byte, as the samples are held unpacked. 32767 x 32767
  // with 4 planes at 16 bits gives 8589410312 bytes.
  const unsigned __int128 bytes =
      (unsigned __int128)(width * height) * planes * std::uint64_t(std::max(bitsPerSample, 8) / 8);
  return bytes > ~std::uint64_t(0) ? ~std::uint64_t(0) : std::uint64_t(bytes);
}

std::string Claim::Describe() const {
  return "a " + std::to_string(width) + " x " + std::to_string(height) + " picture of " + std::to_string(planes) +
         (planes == 1 ? " plane" : " planes") + " at " + std::to_string(bitsPerSample) + " bits";
}

host::Problem CheckBudget(const Claim& claim, const MemoryBudget& budget, std::uint64_t otherBytes) {
  const std::uint64_t bytes = claim.SampleBytes() + otherBytes;
  if (bytes <= budget.bytes) return {};
  budget.Refused();
  return claim.Describe() + " needs " + SizeText(bytes) + ", more than the memory budget of " + SizeText(budget.bytes) +
         " (--max-memory)";
}

host::Problem CheckClaim(const Claim& claim, std::uint64_t codedBytes, std::uint64_t fileBytes,
                         std::uint64_t maxExpansion, const MemoryBudget& budget, std::uint64_t otherBytes) {
  // Dividing avoids the overflow that multiplying the file's size could cause, and rounding down
  // favours the file: at 1032 to 1, 100 bytes may claim up to 104231 coded bytes. This refusal
  // does not call Refused(), since a larger budget would not help.
  if (maxExpansion != 0 && codedBytes / maxExpansion > fileBytes) {
    return "the file's " + std::to_string(fileBytes) + " bytes cannot hold the " + claim.Describe().substr(2) +
           " it claims, " + SizeText(claim.SampleBytes());
  }
  return CheckBudget(claim, budget, otherBytes);
}

bool AllocateSamples(host::Document& d, const std::function<bool()>& shouldStop) {
  const std::size_t size = std::size_t(d.planes) * std::size_t(d.height) * std::size_t(d.rowStride);
  // The old samples are freed first, so that the old and new blocks are never held together.
  std::vector<std::uint8_t>().swap(d.samples);
  // Reserving once keeps every resize below from moving the block, so the addresses worked out
  // from it stay valid.
  d.samples.reserve(size);
  constexpr std::uintptr_t kHuge = std::uintptr_t(2) << 20;
  const auto begin = reinterpret_cast<std::uintptr_t>(d.samples.data());
  auto up = [](std::uintptr_t at) { return (at + kHuge - 1) & ~(kHuge - 1); };
  const std::uintptr_t first = up(begin);
  const std::uintptr_t last = (begin + size) & ~(kHuge - 1);
  // The advice has to come before the first touch of the pages. It covers only whole 2 MiB units
  // inside the block: from 0x300000 to 0xC80000, that is 0x400000 to 0xC00000.
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  // Parts of 64 MiB take a few milliseconds each; the pages of each are made
  // on several threads before the part is filled.
  constexpr std::size_t kPart = std::size_t(64) << 20;
  for (std::size_t done = 0; done < size;) {
    // Both ends round up the same way, so each part starts where the previous one ended, with no
    // page skipped or done twice.
    const std::uintptr_t from = up(begin + done);
    done = std::min(size, done + kPart);
    const std::uintptr_t to = std::min(last, up(begin + done));
    if (to > from) host::PrefaultPages(reinterpret_cast<void*>(from), to - from);
    d.samples.resize(done);
    // A stop is not asked after the last part, as the work is already done by then.
    if (done < size && shouldStop && shouldStop()) {
      std::vector<std::uint8_t>().swap(d.samples);
      return false;
    }
  }
  return true;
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
      // Dividing by 256, not 255, puts the neutral at exactly 0.5 in both depths: 128 / 256 and
      // 32768 / 65536.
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
  // Float samples are neither rounded nor clamped, so values beyond full scale survive.
  if (bits == 32) return v;
  // Clamping would let a NaN through, and converting one to an integer is undefined.
  if (std::isnan(v)) return 0;
  // The clamp also catches a chroma of 1.0, which scales to 256 at 8 bits and is held at 255.
  return std::clamp(std::nearbyint(v), 0.0, bits == 8 ? 255.0 : 65535.0);
}

double Sample(const host::Document& d, std::int32_t plane, std::int32_t y, std::int32_t x) {
  if (d.bitsPerSample == 8) return d.Row(plane, y)[x];
  if (d.bitsPerSample == 16) return Row16(d, plane, y)[x];
  return RowFloat(d, plane, y)[x];
}

// The value must already be on the plane's own scale and in range, as FromUnit returns it, because
// the casts here do not clamp.
void FillPlane(host::Document& d, std::int32_t plane, double value) {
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

host::Problem MakeCanvas(Mode mode, std::int32_t modePlanes, std::int32_t extraPlanes, std::int32_t width,
                         std::int32_t height, std::int32_t bitsPerSample, Picture& picture, bool fill,
                         const std::function<bool()>& shouldStop) {
  picture.mode = mode;
  picture.modePlanes = modePlanes;
  picture.extras.assign(std::size_t(extraPlanes), ExtraKind::unassociatedAlpha);
  host::Document& d = picture.document;
  d.width = width;
  d.height = height;
  d.planes = modePlanes + extraPlanes;
  d.bitsPerSample = bitsPerSample;
  d.colorMode = ColorModeCode(mode);
  d.rowStride = width * (bitsPerSample / 8);
  if (!AllocateSamples(d, shouldStop)) return kCancelled;
  // Without a fill, the loop starts at the extra planes and the mode's planes keep the zeros from
  // AllocateSamples.
  for (std::int32_t p = fill ? 0 : modePlanes; p < d.planes; ++p) {
    if (shouldStop && shouldStop()) return kCancelled;
    const PlaneScale scale = ScaleOf(picture, p);
    // Zero is no ink in CMYK, but planes from the fifth on are alpha and get 1.0. A chroma of 0.5
    // becomes 128, 32768 or, in float, 0.
    const double unit = scale == PlaneScale::labChroma ? 0.5 : mode == Mode::cmyk && p < 4 ? 0.0 : 1.0;
    FillPlane(d, p, FromUnit(unit, bitsPerSample, scale));
  }
  return {};
}

void ConvertDepth(Picture& picture, std::int32_t bitsPerSample) {
  const host::Document& from = picture.document;
  if (from.bitsPerSample == bitsPerSample) return;
  host::Document to;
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
        // An 8-bit 200 on a plain plane becomes 200 / 255 * 65535 = 51400, which is 200 * 257; on
        // a chroma plane it becomes 200 * 256 = 51200.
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
  // The source is a reference into the picture, so it can be replaced only after the last sample
  // is read. Until then both depths are in memory.
  picture.document = std::move(to);
}

}  // namespace orvel
