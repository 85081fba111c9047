// A picture as the command holds it: the host's planar document plus what the
// files need to know about its planes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "files/metadata.h"
#include "host/document.h"
#include "host/host_interface.h"
#include "host/problem.h"

namespace orvel {

enum class Mode { grey, rgb, cmyk, lab, multichannel, duotone };

// The colour mode code the host hands the module (host_interface.h).
std::int16_t ColorModeCode(Mode mode);
const char* ModeName(Mode mode);

// How a TIFF file labels a plane beyond the mode's own (its ExtraSamples value).
enum class ExtraKind : std::uint16_t { data = 0, associatedAlpha = 1, unassociatedAlpha = 2 };

// Samples are held on the scales files use, so that whatever the filter does
// not write goes out exactly as it came in: 8 bits 0..255, 16 bits 0..65535,
// 32 bits float with 1.0 for full. Lab a* and b* are offsets from a neutral
// of 128 (8 bits, one unit per unit of a*) or 32768 (16 bits, 256 per unit);
// float Lab is L* 0..100 with a* and b* around 0. Only the filter's planes
// within its area go over to the host's scales, for the run (run_filter.h).
struct Picture {
  Mode mode = Mode::grey;
  std::int32_t modePlanes = 1;    // the mode's own planes, first in the document
  std::vector<ExtraKind> extras;  // one per further plane
  host::Document document;
  Metadata metadata;
};

// The number of planes a mode has of its own (multichannel: as asked).
std::int32_t ModePlanes(Mode mode, std::int32_t multichannelPlanes);

// A new canvas: white and opaque (Lab neutral, CMYK without ink). With
// `fill` false the mode's planes are left zero because the filter overwrites
// every one of their samples; extra planes are opaque either way.
// Answers why it cannot be made, if it cannot.
host::Problem MakeCanvas(Mode mode, std::int32_t modePlanes, std::int32_t extraPlanes, std::int32_t width,
                         std::int32_t height, std::int32_t bitsPerSample, Picture& picture, bool fill = true,
                         const std::function<bool()>& shouldStop = {});

// What pictures may take in memory (--max-memory): a picture's claimed size
// is checked against it before anything is allocated. A reader also asks
// `shouldStop` between the parts of a long decoding; true abandons it.
struct MemoryBudget {
  std::uint64_t bytes = 0;
  std::function<bool()> shouldStop = nullptr;
  // Set when something is refused for the budget alone: a batch, whose
  // files share the budget, runs such a file again by itself.
  bool* refused = nullptr;
  bool StopAsked() const { return shouldStop && shouldStop(); }
  void Refused() const {
    if (refused) *refused = true;
  }
};
// Half the machine's memory, or of the control group's limit where lower.
MemoryBudget DefaultMemoryBudget();
// "8589934592 bytes (8.0 GiB)".
std::string SizeText(std::uint64_t bytes);

// The shape of a picture a file or the command line asks for, before any
// sample is there.
struct Claim {
  std::uint64_t width = 0, height = 0, planes = 0;
  std::int32_t bitsPerSample = 8;
  std::uint64_t SampleBytes() const;  // saturates
  std::string Describe() const;       // "a 32767 x 32767 picture of 4 planes at 16 bits"
};
// Whether the samples fit the budget, besides `otherBytes` needed with them.
host::Problem CheckBudget(const Claim& claim, const MemoryBudget& budget, std::uint64_t otherBytes = 0);
// Whether a file of `fileBytes` can hold the picture at all: its samples
// take `codedBytes` in the file's own coding before compression, and the
// densest compression the format has makes `maxExpansion` bytes of that
// from each byte of file (0: no bound). Then the budget, as above.
host::Problem CheckClaim(const Claim& claim, std::uint64_t codedBytes, std::uint64_t fileBytes,
                         std::uint64_t maxExpansion, const MemoryBudget& budget, std::uint64_t otherBytes = 0);

// Gives a document zeroed samples for its planes, height and row stride.
// Large ones ask for huge pages: first touch then costs a fraction of the
// page faults, a good part of a large run's time.
// Zeroing gigabytes takes seconds: `shouldStop` is asked between parts,
// and true leaves the document without samples (false is answered).
bool AllocateSamples(host::Document& document, const std::function<bool()>& shouldStop = {});

// Converts every sample to another depth, rounding to the nearest value
// (8 to 16 bits is exact: v * 257).
void ConvertDepth(Picture& picture, std::int32_t bitsPerSample);

// Sample access.
inline std::uint16_t* Row16(host::Document& d, std::int32_t plane, std::int32_t y) {
  return reinterpret_cast<std::uint16_t*>(d.Row(plane, y));
}
inline const std::uint16_t* Row16(const host::Document& d, std::int32_t plane, std::int32_t y) {
  return reinterpret_cast<const std::uint16_t*>(d.Row(plane, y));
}
inline float* RowFloat(host::Document& d, std::int32_t plane, std::int32_t y) {
  return reinterpret_cast<float*>(d.Row(plane, y));
}
inline const float* RowFloat(const host::Document& d, std::int32_t plane, std::int32_t y) {
  return reinterpret_cast<const float*>(d.Row(plane, y));
}

// Lab a* and b* as files store them, signed, and as the picture holds them,
// offsets from the neutral: the same bits with the top one flipped.
constexpr std::uint8_t FlipLabSign8(std::uint8_t v) { return std::uint8_t(v ^ 0x80u); }
constexpr std::uint16_t FlipLabSign16(std::uint16_t v) { return std::uint16_t(v ^ 0x8000u); }

// The largest width and height of a picture: the host's, whose record
// counts in 16 bits.
using host::kMaxSide;

// True for the a* and b* planes of a Lab picture.
inline bool IsLabChroma(const Picture& p, std::int32_t plane) {
  return p.mode == Mode::lab && (plane == 1 || plane == 2);
}

// How a plane's samples are scaled.
enum class PlaneScale { plain, labLightness, labChroma };
inline PlaneScale ScaleOf(const Picture& p, std::int32_t plane) {
  if (p.mode != Mode::lab || plane > 2) return PlaneScale::plain;
  return plane == 0 ? PlaneScale::labLightness : PlaneScale::labChroma;
}

}  // namespace orvel
