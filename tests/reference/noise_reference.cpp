// Reference model of the noise generator: written for clarity, not speed.
#include "noise_reference.h"

#include <algorithm>
#include <cstdlib>

#include "host_abi/platform.h"

namespace ref {
namespace {

// Builds a noise field by starting on a coarse grid and doubling it seven times, with random
// offsets added at every level. Synthesize drives the loop: AddLevel draws a run start per row and
// adds table bytes scaled by BuildOffsetTable, and RefineField doubles the grid through
// RefineLine. The 8-bit and float versions share these templates and differ in kernel, start value
// and clamping. The platform's random generator is shared state, so BuildRandomTable must run
// first and the order of draws is part of the result.
constexpr float kOffsetScale = 1.0f / 255.0f;  // nearest single to 1/255

// The second modulo lifts C++'s negative remainders into 0..n-1: with n = 4, -1 gives 3 and 5
// gives 1. n must not be 0.
std::int32_t Wrap(std::int32_t index, std::int32_t n) { return ((index % n) + n) % n; }

// Refines a line by what each new position holds: old samples at even
// positions, the kernel of the wrapped neighbours at odd ones.
template <typename Sample, typename Interior, typename Edge>
std::vector<Sample> RefineLine(const std::vector<Sample>& s, std::int32_t fullCount, Interior interior, Edge edge) {
  // With n = 4 and fullCount = 7, m is 7 and h is 4. Odd positions take k = 0..2; only k = 1 is
  // interior, while k = 0 reads samples 3, 0, 1, 2 and k = 2 reads 1, 2, 3, 0.
  const auto n = static_cast<std::int32_t>(s.size());
  const std::int32_t m = std::min(2 * n, fullCount);
  const std::int32_t h = (m + 1) / 2;
  std::vector<Sample> out(static_cast<std::size_t>(m));
  for (std::int32_t k = 0; k < h; ++k) out[2 * std::size_t(k)] = s[std::size_t(k)];
  for (std::int32_t k = 0; 2 * k + 1 < m; ++k) {
    // The upper bound keeps k + 2 within the h old samples that are copied. For floats the choice
    // matters even where no index wraps, because the two forms round differently.
    const bool inside = k >= 1 && k <= h - 3;
    out[2 * std::size_t(k) + 1] = inside ? interior(s, k)
                                         : edge(s[std::size_t(Wrap(k - 1, n))], s[std::size_t(Wrap(k, n))],
                                                s[std::size_t(Wrap(k + 1, n))], s[std::size_t(Wrap(k + 2, n))]);
  }
  return out;
}

template <typename Sample, typename LineRefiner>
void RefineField(Field<Sample>& field, std::int32_t& currentRows, std::int32_t& currentColumns, LineRefiner refine) {
  std::int32_t newColumns = currentColumns;
  for (std::int32_t r = 0; r < currentRows; ++r) {
    std::vector<Sample> line(static_cast<std::size_t>(currentColumns));
    // Works on a copy, since the longer result is written back over the same samples.
    for (std::int32_t c = 0; c < currentColumns; ++c) line[std::size_t(c)] = field.At(r, c);
    const std::vector<Sample> out = refine(line, field.columns);
    newColumns = static_cast<std::int32_t>(out.size());
    for (std::int32_t c = 0; c < newColumns; ++c) field.At(r, c) = out[std::size_t(c)];
  }
  std::int32_t newRows = currentRows;
  // Runs over the new columns, so those the row pass inserted are refined too. currentRows keeps
  // its old value until both passes end, as every column still reads that many old samples.
  for (std::int32_t c = 0; c < newColumns; ++c) {
    std::vector<Sample> line(static_cast<std::size_t>(currentRows));
    for (std::int32_t r = 0; r < currentRows; ++r) line[std::size_t(r)] = field.At(r, c);
    const std::vector<Sample> out = refine(line, field.rows);
    newRows = static_cast<std::int32_t>(out.size());
    for (std::int32_t r = 0; r < newRows; ++r) field.At(r, c) = out[std::size_t(r)];
  }
  currentRows = newRows;
  currentColumns = newColumns;
}

// The sum is taken in 32 bits, so 250 + 20 clamps to 255 instead of wrapping to 14.
std::uint8_t AddOffset8(std::uint8_t sample, std::int16_t offset) {
  return static_cast<std::uint8_t>(std::clamp(std::int32_t(sample) + offset, 0, 255));
}
// Not clamped: 0.5 with offset -128 gives about -0.002.
float AddOffsetFloat(float sample, std::int16_t offset) {
  const float scaled = static_cast<float>(offset) * kOffsetScale;
  return sample + scaled;
}

template <typename Sample, typename Add>
void AddLevel(Field<Sample>& field, std::int32_t rows, std::int32_t columns, std::int32_t style, std::int32_t level,
              const std::vector<std::uint8_t>& table, Add add) {
  const std::array<std::int16_t, 256> offsets = BuildOffsetTable(style, level);
  for (std::int32_t r = 0; r < rows; ++r) {
    // One draw per row, in row order, gives a start of 0..8191. The table therefore needs at least
    // 8191 + columns bytes; at() throws when a read goes past its end.
    const std::int32_t start = PlatformRand() & 0x1FFF;
    for (std::int32_t c = 0; c < columns; ++c)
      field.At(r, c) = add(field.At(r, c), offsets[table.at(std::size_t(start) + std::size_t(c))]);
  }
}

template <typename Sample, typename Refine, typename Add>
Field<Sample> Synthesize(std::int32_t rows, std::int32_t columns, std::int32_t style,
                         const std::vector<std::uint8_t>& table, const std::function<bool()>& poll, Sample start,
                         Refine refine, Add add) {
  Field<Sample> field{rows, columns, std::vector<Sample>(std::size_t(rows) * std::size_t(columns), start)};
  // 300 rows start as 3 and grow 6, 12, 24, 48, 96, 192, 300, so seven refinements always reach
  // the full count.
  std::int32_t r = CoarseCount(rows);
  std::int32_t c = CoarseCount(columns);
  const auto stop = [&] { return poll && poll(); };
  if (style == 0) {
    for (std::int32_t level = 1; level <= 7; ++level) {
      // Asked before the level draws anything, so a stop leaves the generator where the previous
      // level left it.
      if (stop()) return field;
      AddLevel(field, r, c, style, level, table, add);
      refine(field, r, c);
    }
  } else {
    // Level 0 goes on the coarse grid without a poll. On 8-bit samples starting at 128, its offset
    // j - 128 leaves exactly the random byte j.
    AddLevel(field, r, c, style, 0, table, add);
    for (std::int32_t level = 1; level <= 7; ++level) {
      if (stop()) return field;
      refine(field, r, c);
      AddLevel(field, r, c, style, level, table, add);
    }
  }
  return field;
}

}  // namespace

std::uint8_t Midpoint8(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
  // The weights add up to 32, so a flat line is kept: four samples of 100 give 3215 >> 5 = 100.
  // Adding 15 rather than 16 sends exact halves down.
  const std::int32_t t = 19 * (b + c) - 3 * (a + d) + 15;
  const std::int32_t v = t >> 5;  // arithmetic: rounds towards minus infinity
  // Sharp steps overshoot: 0, 255, 255, 0 gives 303 before the clamp, and 255, 0, 0, 255 gives
  // -48.
  return static_cast<std::uint8_t>(std::clamp(v, 0, 255));
}

// The weights are -3/32 and 19/32, both exact in binary, so rounding comes only from the sums and
// products; regrouping them can change the last bit.
float EdgeMidpointFloat(float a, float b, float c, float d) {
  const float outer = a + d;
  const float inner = b + c;
  const float outerPart = outer * -0.09375f;
  const float innerPart = inner * 0.59375f;
  return outerPart + innerPart;
}

float InteriorMidpointFloat(const std::vector<float>& s, std::int32_t k) {
  const auto T = [&](std::int32_t j) { return 3.0f * s[std::size_t(j)]; };
  const auto A = [&](std::int32_t j) {
    // Sample 1 is multiplied by 19 in one rounding, while other samples add 16s and an already
    // rounded 3s. The last bit can differ, so the cases must stay apart.
    if (j == 1) return 19.0f * s[1];
    const float sixteen = 16.0f * s[std::size_t(j)];
    return sixteen + T(j);
  };
  // The terms are summed strictly left to right, because float addition is not associative.
  float v = A(k) - T(k - 1);
  v = v + A(k + 1);
  v = v - T(k + 2);
  return v * 0.03125f;
}

std::vector<std::uint8_t> RefineLine8(const std::vector<std::uint8_t>& line, std::int32_t fullCount) {
  const auto kernel = [](std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    return Midpoint8(a, b, c, d);
  };
  const auto interior = [&](const std::vector<std::uint8_t>& s, std::int32_t k) {
    return kernel(s[std::size_t(k) - 1], s[std::size_t(k)], s[std::size_t(k) + 1], s[std::size_t(k) + 2]);
  };
  // Integer arithmetic is exact before the shift, so one kernel serves both interior and edge
  // positions.
  return RefineLine(line, fullCount, interior, kernel);
}

std::vector<float> RefineLineFloat(const std::vector<float>& line, std::int32_t fullCount) {
  return RefineLine(line, fullCount, InteriorMidpointFloat, EdgeMidpointFloat);
}

void RefineField8(Field8& field, std::int32_t& currentRows, std::int32_t& currentColumns) {
  RefineField(field, currentRows, currentColumns, RefineLine8);
}

void RefineFieldFloat(FieldFloat& field, std::int32_t& currentRows, std::int32_t& currentColumns) {
  RefineField(field, currentRows, currentColumns, RefineLineFloat);
}

std::array<std::int16_t, 256> BuildOffsetTable(std::int32_t style, std::int32_t level) {
  std::array<std::int16_t, 256> table{};
  for (std::int32_t j = 0; j < 256; ++j) {
    // For j = 200 at level 3, style 0 gives 200 / 8 = 25. The centred style keeps the low five
    // bits, 200 & 31 = 8, and subtracts 16, giving -8 in a range of -16..15.
    const std::int32_t value = style == 0 ? j / (1 << level) : (j & (255 / (1 << level))) - 128 / (1 << level);
    table[std::size_t(j)] = static_cast<std::int16_t>(value);
  }
  return table;
}

std::vector<std::uint8_t> BuildRandomTable(std::uint32_t seed, std::int32_t filledSize, std::int32_t totalSize) {
  std::vector<std::uint8_t> table(std::size_t(std::max(filledSize, totalSize)), 0);
  // Reseeding restarts the sequence; the run starts drawn later continue from where this fill
  // ends, so filledSize affects them too.
  PlatformSrand(seed);
  for (std::int32_t i = 0; i < filledSize; ++i)
    table[std::size_t(i)] = static_cast<std::uint8_t>(PlatformRand() & 0xFF);
  return table;
}

Field8 SynthesizeField8(std::int32_t rows, std::int32_t columns, std::int32_t style,
                        const std::vector<std::uint8_t>& table, const std::function<bool()>& poll) {
  return Synthesize<std::uint8_t>(rows, columns, style, table, poll, style == 0 ? 0 : 128, RefineField8, AddOffset8);
}

FieldFloat SynthesizeFieldFloat(std::int32_t rows, std::int32_t columns, std::int32_t style,
                                const std::vector<std::uint8_t>& table, const std::function<bool()>& poll) {
  return Synthesize<float>(rows, columns, style, table, poll, style == 0 ? 0.0f : 0.5f, RefineFieldFloat,
                           AddOffsetFloat);
}

// Rounds up: 128 gives 1 and 129 gives 2.
std::int32_t CoarseCount(std::int32_t fullCount) { return (fullCount + 127) / 128; }

// The same cap as in RefineLine, giving the new count without refining anything.
std::int32_t RefinedCount(std::int32_t count, std::int32_t fullCount) { return std::min(2 * count, fullCount); }

}  // namespace ref
