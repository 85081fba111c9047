// Field refinement: the small cases, the fixed order of the two passes, and the
// optimised passes (each kind of vector instructions, with and without a level
// added on the way) against the reference model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "noise/refine.h"
#include "noise/strip_kernels.h"
#include "noise_reference.h"
#include "noise_test_support.h"

using namespace plugin;

namespace {

using noise_test::Buffer;

template <typename Sample>
Sample RandomSample(std::mt19937& random) {
  if constexpr (sizeof(Sample) == 1)
    return static_cast<Sample>(random() & 0xFF);
  else
    return std::uniform_real_distribution<float>(-0.5f, 1.5f)(random);
}

template <typename Sample>
void Refine(NoiseKernel kernel, Buffer<Sample>& b, std::int32_t& rows, std::int32_t& columns, const LevelRuns* before,
            const LevelRuns* during) {
  if constexpr (sizeof(Sample) == 1)
    RefineField8Using(kernel, b.Data(), rows, columns, b.rows, b.columns, b.rowStride, before, during);
  else
    RefineFieldFloatUsing(kernel, b.Data(), rows, columns, b.rows, b.columns, b.rowStride, before, during);
}

template <typename Sample>
void RefReference(ref::Field<Sample>& f, std::int32_t& rows, std::int32_t& columns) {
  if constexpr (sizeof(Sample) == 1)
    ref::RefineField8(f, rows, columns);
  else
    ref::RefineFieldFloat(f, rows, columns);
}

// Adds a level to the top-left rows × columns of a reference field.
template <typename Sample>
void AddReferenceLevel(ref::Field<Sample>& f, std::int32_t rows, std::int32_t columns, const LevelRuns& runs) {
  const auto offsets = ref::BuildOffsetTable(static_cast<std::int32_t>(runs.style), runs.level);
  for (std::int32_t r = 0; r < rows; ++r)
    for (std::int32_t c = 0; c < columns; ++c) {
      const std::int16_t t = offsets[runs.randomTable[runs.runStarts[r] + c]];
      if constexpr (sizeof(Sample) == 1) {
        f.At(r, c) = static_cast<std::uint8_t>(std::clamp(f.At(r, c) + t, 0, 255));
      } else {
        const float scaled = static_cast<float>(t) * (1.0f / 255.0f);
        f.At(r, c) = f.At(r, c) + scaled;
      }
    }
}

TEST(RefineField, SingleSampleBecomesTwoByTwo) {
  Buffer<std::uint8_t> b(5, 3);
  b.Set(0, 0, 201);
  std::int32_t rows = 1, columns = 1;
  RefineField8(b.Data(), rows, columns, 5, 3, b.rowStride);
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(columns, 2);
  for (std::int32_t r = 0; r < 2; ++r)
    for (std::int32_t c = 0; c < 2; ++c) EXPECT_EQ(b.Get(r, c), 201);
  EXPECT_EQ(b.Get(0, 2), noise_test::kPaddingByte);  // outside the grid: untouched
  EXPECT_TRUE(b.PaddingIntact());
}

// Rows first and columns first differ in 8 bits (clamping and rounding
// between the passes); only rows first is right.
TEST(RefineField, RowsBeforeColumns) {
  std::mt19937 random(3);
  bool differs = false;
  for (std::int32_t trial = 0; trial < 50 && !differs; ++trial) {
    ref::Field8 grid{8, 8, std::vector<std::uint8_t>(64)};
    for (std::int32_t r = 0; r < 4; ++r)
      for (std::int32_t c = 0; c < 4; ++c) grid.At(r, c) = static_cast<std::uint8_t>((random() & 1) ? 255 : 0);
    Buffer<std::uint8_t> b(8, 8);
    for (std::int32_t r = 0; r < 4; ++r)
      for (std::int32_t c = 0; c < 4; ++c) b.Set(r, c, grid.At(r, c));
    std::int32_t rows = 4, columns = 4;
    RefineField8(b.Data(), rows, columns, 8, 8, b.rowStride);
    ref::Field8 expected = grid;
    std::int32_t er = 4, ec = 4;
    ref::RefineField8(expected, er, ec);
    ASSERT_EQ(noise_test::FirstDifference(b, expected), "");
    // Columns first, with the reference's line refinement.
    ref::Field8 other = grid;
    for (std::int32_t c = 0; c < 4; ++c) {
      std::vector<std::uint8_t> line;
      for (std::int32_t r = 0; r < 4; ++r) line.push_back(other.At(r, c));
      line = ref::RefineLine8(line, 8);
      for (std::int32_t r = 0; r < 8; ++r) other.At(r, c) = line[std::size_t(r)];
    }
    for (std::int32_t r = 0; r < 8; ++r) {
      std::vector<std::uint8_t> line(other.samples.begin() + r * 8, other.samples.begin() + r * 8 + 4);
      line = ref::RefineLine8(line, 8);
      for (std::int32_t c = 0; c < 8; ++c) other.At(r, c) = line[std::size_t(c)];
    }
    differs = other.samples != expected.samples;
  }
  EXPECT_TRUE(differs);
}

struct GridCase {
  std::int32_t rows, columns;          // current
  std::int32_t fullRows, fullColumns;  // the field's
  std::int32_t extraBytes = 8;         // row padding
};

// Small and odd grids go the plain way, large ones through the strip passes;
// full counts below, at and above 2n, even and odd; the shortest rows the
// vector row passes take (2W + 8 old samples, W = 16, 32, 64 bytes or floats),
// growing by one sample or doubling; and for the kinds that make the lowest
// block first (W = 8, 16, 32, 64) rows keeping W + 5 samples, from 2n new ones
// or fewer, and one sample shorter.
const GridCase kGridCases[] = {
    {1, 1, 2, 2},        {1, 1, 1, 1},         {2, 3, 4, 5},        {3, 2, 4, 6},         {5, 5, 9, 8},
    {16, 16, 32, 32},    {16, 20, 17, 40},     {17, 16, 33, 31},    {20, 9, 38, 18},      {31, 72, 62, 144},
    {32, 73, 64, 146},   {33, 100, 65, 199},   {40, 150, 79, 300},  {64, 257, 128, 514},  {65, 300, 129, 600},
    {64, 128, 129, 257}, {100, 90, 200, 179},  {128, 80, 255, 160}, {150, 200, 151, 201}, {9, 300, 9, 300},
    {18, 18, 20, 20},    {100, 100, 100, 100}, {120, 77, 180, 100}, {16, 150, 31, 299},   {200, 16, 399, 17},
    {16, 24, 32, 25},    {17, 40, 33, 41},     {20, 72, 40, 73},    {16, 136, 31, 137},   {16, 136, 32, 272},
    {16, 40, 32, 80},    {16, 13, 32, 26},     {16, 12, 32, 24},    {16, 21, 32, 42},     {16, 20, 32, 40},
    {16, 37, 32, 74},    {16, 36, 32, 72},     {16, 69, 32, 138},   {16, 68, 32, 136},    {16, 72, 32, 137},
    {16, 40, 32, 73},    {16, 24, 32, 41},     {16, 70, 32, 135},
};

template <typename Sample>
void CheckGrids(bool withLevels, const std::vector<GridCase>& cases) {
  std::mt19937 random(2024);
  std::int32_t widest = 0;
  for (const GridCase& g : cases) widest = std::max(widest, g.fullColumns);
  std::vector<std::uint8_t> table(std::size_t(8192 + widest));
  for (std::uint8_t& t : table) t = static_cast<std::uint8_t>(random() & 0xFF);
  for (const GridCase& g : cases) {
    SCOPED_TRACE(std::to_string(g.rows) + "x" + std::to_string(g.columns) + " in " + std::to_string(g.fullRows) + "x" +
                 std::to_string(g.fullColumns));
    std::vector<Sample> old(std::size_t(g.rows) * std::size_t(g.columns));
    for (Sample& sample : old) sample = RandomSample<Sample>(random);
    std::vector<std::uint16_t> startsBefore(std::size_t(g.fullRows)), startsDuring(std::size_t(g.fullRows));
    for (auto& start : startsBefore) start = static_cast<std::uint16_t>(random() & 0x1FFF);
    for (auto& start : startsDuring) start = static_cast<std::uint16_t>(random() & 0x1FFF);
    const auto style = (random() & 1) ? NoiseStyle::centred : NoiseStyle::additive;
    const std::int32_t level = static_cast<std::int32_t>(random() % 7) + (style == NoiseStyle::additive ? 1 : 0);
    const LevelRuns before{table.data(), startsBefore.data(), style, level};
    const LevelRuns during{table.data(), startsDuring.data(), style, level};

    ref::Field<Sample> full{g.fullRows, g.fullColumns,
                            std::vector<Sample>(std::size_t(g.fullRows) * std::size_t(g.fullColumns))};
    for (std::int32_t r = 0; r < g.rows; ++r)
      for (std::int32_t c = 0; c < g.columns; ++c) full.At(r, c) = old[std::size_t(r) * std::size_t(g.columns) + c];
    std::int32_t er = g.rows, ec = g.columns;
    if (withLevels) AddReferenceLevel(full, er, ec, before);
    RefReference(full, er, ec);
    if (withLevels) AddReferenceLevel(full, er, ec, during);
    ref::Field<Sample> expected{er, ec, {}};  // the new grid only
    for (std::int32_t r = 0; r < er; ++r)
      for (std::int32_t c = 0; c < ec; ++c) expected.samples.push_back(full.At(r, c));

    for (NoiseKernel kernel : noise_test::Kernels()) {
      SCOPED_TRACE(noise_test::KernelName(kernel));
      Buffer<Sample> b(g.fullRows, g.fullColumns, g.extraBytes);
      for (std::int32_t r = 0; r < g.rows; ++r)
        for (std::int32_t c = 0; c < g.columns; ++c) b.Set(r, c, old[std::size_t(r) * std::size_t(g.columns) + c]);
      std::int32_t rows = g.rows, columns = g.columns;
      Refine(kernel, b, rows, columns, withLevels ? &before : nullptr, withLevels ? &during : nullptr);
      ASSERT_EQ(rows, er);
      ASSERT_EQ(columns, ec);
      ASSERT_EQ(noise_test::FirstDifference(b, expected), "");
      ASSERT_TRUE(b.PaddingIntact());
    }
  }
}

const std::vector<GridCase> kSmallGrids(std::begin(kGridCases), std::end(kGridCases));

TEST(RefineField, MatchesReference8) { CheckGrids<std::uint8_t>(false, kSmallGrids); }
TEST(RefineField, MatchesReferenceFloat) { CheckGrids<float>(false, kSmallGrids); }
TEST(RefineField, WithLevelsMatchesReference8) { CheckGrids<std::uint8_t>(true, kSmallGrids); }
TEST(RefineField, WithLevelsMatchesReferenceFloat) { CheckGrids<float>(true, kSmallGrids); }

// The last refinement of a field of 8 MB or more streams its new rows past the
// caches, from the first aligned column of each row (rows here start at every
// alignment).
TEST(RefineField, LargeLastRefinementMatchesReference8) {
  CheckGrids<std::uint8_t>(true, {{1450, 1451, 2899, 2901, 12}});  // stride 4 mod 32
}
TEST(RefineField, LargeLastRefinementMatchesReferenceFloat) {
  CheckGrids<float>(true, {{730, 731, 1459, 1461, 8}});  // stride 28 mod 32
}

// One row through each kind's row pass, the row starting offset bytes into
// a buffer aligned to 64, against the plain line refinement.
std::vector<std::uint8_t> RowPassed(NoiseKernel kernel, const std::vector<std::uint8_t>& row, std::int32_t fullCount,
                                    std::int32_t offset = 0) {
  const auto n = static_cast<std::int32_t>(row.size());
  const std::int32_t length = std::max(n, fullCount);
  std::vector<std::uint8_t> buffer(std::size_t(length + offset + 64), noise_test::kPaddingByte);
  std::uint8_t* const start = buffer.data() + (64 - reinterpret_cast<std::uintptr_t>(buffer.data()) % 64) + offset;
  std::copy(row.begin(), row.end(), start);
  const std::int32_t m = StripKernelsFor(kernel).refineRows8(start, 1, n, fullCount, length, nullptr);
  return std::vector<std::uint8_t>(start, start + m);
}
std::vector<std::uint8_t> LineRefined(std::vector<std::uint8_t> row, std::int32_t fullCount) {
  const auto n = static_cast<std::int32_t>(row.size());
  row.resize(std::size_t(std::max(n, fullCount)));
  row.resize(std::size_t(RefineLine8(row.data(), n, fullCount, 1)));
  return row;
}

// Every pair of sums a + d and b + c of the kernel's taps (each split a
// random way, the extremes among them), side by side in one row: old sample
// 4i + 1 is followed by new position 8i + 3 from taps 4i … 4i + 3, and the
// positions between see the taps of neighbouring sets mixed.
TEST(RefineField, RowPassKernelOverEveryTapSum8) {
  std::mt19937 random(515);
  std::vector<std::uint8_t> row;
  std::vector<std::uint8_t> expected;
  const auto split = [&](std::int32_t sum, std::uint8_t& x, std::uint8_t& y) {
    const std::int32_t low = std::max(0, sum - 255), high = std::min(255, sum);
    const std::int32_t pick = static_cast<std::int32_t>(random() % 4);
    const std::int32_t first =
        pick == 0 ? low
                  : (pick == 1 ? high : low + static_cast<std::int32_t>(random() % std::uint32_t(high - low + 1)));
    x = static_cast<std::uint8_t>(first);
    y = static_cast<std::uint8_t>(sum - first);
  };
  for (std::int32_t outer = 0; outer <= 510; ++outer)
    for (std::int32_t inner = 0; inner <= 510; ++inner) {
      std::uint8_t a, b, c, d;
      split(outer, a, d);
      split(inner, b, c);
      row.insert(row.end(), {a, b, c, d});
      expected.push_back(EdgeMidpoint8(a, b, c, d));
    }
  const auto n = static_cast<std::int32_t>(row.size());
  const std::vector<std::uint8_t> plain = LineRefined(row, 2 * n);
  for (std::size_t i = 1; i + 1 < expected.size(); ++i) ASSERT_EQ(plain[8 * i + 3], expected[i]) << i;
  for (NoiseKernel kernel : noise_test::Kernels()) {
    SCOPED_TRACE(noise_test::KernelName(kernel));
    ASSERT_EQ(RowPassed(kernel, row, 2 * n), plain);
  }
}

// Random rows of every length up to a few of the widest blocks, starting at
// many alignments, and rows of only the extremes, which drive the kernel to
// its clamps.
TEST(RefineField, RowPassMatchesLineRefinement8) {
  std::mt19937 random(616);
  for (std::int32_t n = 1; n <= 300; ++n)
    for (std::int32_t form = 0; form < 2; ++form) {
      std::vector<std::uint8_t> row(static_cast<std::size_t>(n));
      for (std::uint8_t& s : row)
        s = static_cast<std::uint8_t>(form == 0 ? random() & 0xFF : ((random() & 1) ? 255 : 0));
      for (std::int32_t fullCount : {2 * n, 2 * n - 1, 2 * n - 2}) {
        if (fullCount < 1) continue;
        const std::vector<std::uint8_t> plain = LineRefined(row, fullCount);
        for (NoiseKernel kernel : noise_test::Kernels())
          for (std::int32_t offset = 0; offset < 64; offset += n % 7 + 1)
            ASSERT_EQ(RowPassed(kernel, row, fullCount, offset), plain)
                << noise_test::KernelName(kernel) << " " << n << " " << fullCount << " +" << offset;
      }
    }
}

}  // namespace
