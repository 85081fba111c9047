// A small, obvious model of a whole filter run as the module should leave the
// document: the field a start synthesises from its seed, the colour table,
// and the per-sample rule of each filter, depth, plane and colour mode.
#pragma once

#include <cstdint>
#include <vector>

#include "noise_reference.h"

namespace ref {

// Entry for noise value a between background b (a = 0) and foreground f (a = 255).
std::uint8_t ColorEntry(std::int32_t a, std::int32_t b, std::int32_t f);
// Planes mapped through the colour table at 8 bits per sample.
std::int32_t ColorPlanes(std::int32_t colorMode, std::int32_t planeCount);
// 8-bit noise on the 16-bit scale 0..32768.
std::uint16_t Widen(std::int32_t v);

// The random table of a start: filterWidth + 8192 drawn bytes in a buffer of
// columns + 8192, the rest repeating the drawn bytes from the first on (all 0
// when nothing is drawn). Seeds the runtime generator; synthesis draws on from it.
std::vector<std::uint8_t> StartRandomTable(std::uint32_t seed, std::int32_t filterWidth, std::int32_t columns);

enum class RunFilterKind { plain = 0, difference = 1 };

struct RunSetup {
  RunFilterKind filter = RunFilterKind::plain;
  std::int32_t bitsPerSample = 8;
  std::int32_t colorMode = 1;
  std::int32_t planes = 1;
  std::int32_t top = 0, left = 0, bottom = 0, right = 0;  // the filter area
  std::uint8_t background[4] = {255, 255, 255, 255};
  std::uint8_t foreground[4] = {0, 0, 0, 0};
  std::uint32_t seed = 0;
  std::int32_t style = 0;  // 0 additive, 1 centred
};

// The noise field a start synthesises for this setup (8-bit at 8 and 16 bits
// per sample, float at 32); only the one matching the depth is filled.
struct StartField {
  Field8 bytes;
  FieldFloat floats;
};
StartField FieldForRun(const RunSetup& setup);

// A planar document: plane p, row y starts at samples + (p × height + y) × rowStride.
struct Raster {
  std::uint8_t* samples;
  std::int32_t height;
  std::int32_t rowStride;
};

// Writes what a complete run leaves in the filter area of every plane.
void ApplyRun(const RunSetup& setup, const StartField& field, Raster document);

}  // namespace ref
