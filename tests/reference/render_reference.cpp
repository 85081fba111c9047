/*
 * Works out, sample by sample, the document a filter run should leave. FieldForRun turns the seed
 * into a random table and the table into one noise field; ApplyRun then reads that field for each
 * plane of the area and writes it, or its absolute difference from the sample already there. Both
 * calls need the same setup, because the depth decides which half of the field is filled.
 */
#include "render_reference.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ref {

// Adding 127, half of 255 rounded down, makes the division round to nearest: a = 128, b = 10, f =
// 20 gives (2560 + 1270 + 127) / 255 = 15.
std::uint8_t ColorEntry(std::int32_t a, std::int32_t b, std::int32_t f) {
  return static_cast<std::uint8_t>((a * f + (255 - a) * b + 127) / 255);
}

// ApplyRun gives planes from this count on the bare noise. The result never exceeds 4, the number
// of background and foreground entries.
std::int32_t ColorPlanes(std::int32_t colorMode, std::int32_t planeCount) {
  if (colorMode == 3 || colorMode == 5 || colorMode == 6 || colorMode == 9) return 3;
  if (colorMode == 4) return 4;
  if (colorMode == 7) return std::min(planeCount, 4);
  return 1;
}

std::uint16_t Widen(std::int32_t v) { return static_cast<std::uint16_t>((v * 32768 + 127) / 255); }

std::vector<std::uint8_t> StartRandomTable(std::uint32_t seed, std::int32_t filterWidth, std::int32_t columns) {
  const std::int32_t drawn = std::max(filterWidth + 8192, 0);
  const std::int32_t size = columns + 8192;
  std::vector<std::uint8_t> table = BuildRandomTable(seed, drawn, size);
  // With the columns FieldForRun passes, this copies only for areas narrower than 128: width 50
  // draws 8242 of 8320 bytes, so entries 8242 to 8319 repeat 0 to 77.
  if (drawn > 0)
    for (std::int32_t i = drawn; i < size; ++i) table[std::size_t(i)] = table[std::size_t(i - drawn)];
  return table;
}

StartField FieldForRun(const RunSetup& s) {
  const std::int32_t width = s.right - s.left;
  const std::int32_t height = s.bottom - s.top;
  // A smaller area still gets a field of at least 128 each way, of which ApplyRun reads the top
  // left part.
  const std::int32_t rows = std::max(height, 128);
  const std::int32_t columns = std::max(width, 128);
  const std::vector<std::uint8_t> table = StartRandomTable(s.seed, width, columns);
  StartField field;
  if (s.bitsPerSample == 32)
    field.floats = SynthesizeFieldFloat(rows, columns, s.style, table);
  else
    field.bytes = SynthesizeField8(rows, columns, s.style, table);
  return field;
}

namespace {

std::uint16_t Get16(const std::uint8_t* p) {
  std::uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
void Put16(std::uint8_t* p, std::uint16_t v) { std::memcpy(p, &v, 2); }
float GetFloat(const std::uint8_t* p) {
  float v;
  std::memcpy(&v, p, 4);
  return v;
}
void PutFloat(std::uint8_t* p, float v) { std::memcpy(p, &v, 4); }

}  // namespace

void ApplyRun(const RunSetup& s, const StartField& field, Raster document) {
  const std::int32_t width = s.right - s.left;
  const std::int32_t height = s.bottom - s.top;
  const std::int32_t colorPlanes = ColorPlanes(s.colorMode, s.planes);
  const bool plain = s.filter == RunFilterKind::plain;
  const std::int32_t bytes = s.bitsPerSample / 8;
  for (std::int32_t p = 0; p < s.planes; ++p) {
    const bool chroma = p == 1 || p == 2;
    for (std::int32_t r = 0; r < height; ++r) {
      std::uint8_t* row =
          document.samples +
          (std::size_t(p) * std::size_t(document.height) + std::size_t(s.top + r)) * std::size_t(document.rowStride) +
          std::size_t(s.left) * std::size_t(bytes);
      for (std::int32_t c = 0; c < width; ++c) {
        std::uint8_t* sample = row + std::size_t(c) * std::size_t(bytes);
        if (s.bitsPerSample == 8) {
          const std::int32_t n = field.bytes.At(r, c);
          const std::int32_t value = p < colorPlanes ? ColorEntry(n, s.background[p], s.foreground[p]) : n;
          *sample = static_cast<std::uint8_t>(plain ? value : std::abs(value - std::int32_t(*sample)));
        } else if (s.bitsPerSample == 16) {
          const std::int32_t n = Widen(field.bytes.At(r, c));
          // The constant 16384, the middle of 0..32768, replaces the noise on chroma planes in
          // plain runs only; a difference run takes the noise there too.
          if (plain)
            Put16(sample, (s.colorMode == 9 || s.colorMode == 12) && chroma ? 16384 : std::uint16_t(n));
          else
            Put16(sample, static_cast<std::uint16_t>(std::abs(n - std::int32_t(Get16(sample)))));
        } else {
          const float n = field.floats.At(r, c);
          if (plain)
            PutFloat(sample, s.colorMode == 9 && chroma ? 0.5f : n);
          else
            PutFloat(sample, std::fabs(GetFloat(sample) - n));
        }
      }
    }
  }
}

}  // namespace ref
