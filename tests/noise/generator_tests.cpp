// The generator's own steps: offset tables, grid counts and draws per size,
// level addition with its clamp, fills.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "host_abi/platform.h"
#include "noise/generator.h"
#include "noise/level_shape.h"
#include "noise_reference.h"
#include "noise_test_support.h"

using namespace plugin;

namespace {

using noise_test::Buffer;

// The smallest and largest offset a level's table may hold, for each noise style.
struct LevelRange {
  std::int32_t level;
  std::int32_t additiveMax;  // additive range 0..additiveMax (unused at level 0)
  std::int32_t centredMin, centredMax;
};

// Each level halves the range. At level 3 the additive maximum is 255 >> 3 = 31, and the centred
// values run from 0 - 16 to 31 - 16 = 15. The -1 at level 0 is a filler that is never compared.
const LevelRange kLevelRanges[] = {
    {0, -1, -128, 127}, {1, 127, -64, 63}, {2, 63, -32, 31}, {3, 31, -16, 15},
    {4, 15, -8, 7},     {5, 7, -4, 3},     {6, 3, -2, 1},    {7, 1, -1, 0},
};

TEST(OffsetTable, RangesPerLevel) {
  for (const LevelRange& range : kLevelRanges) {
    const OffsetTable centred = BuildOffsetTable(NoiseStyle::centred, range.level);
    EXPECT_EQ(*std::min_element(centred.begin(), centred.end()), range.centredMin) << range.level;
    EXPECT_EQ(*std::max_element(centred.begin(), centred.end()), range.centredMax) << range.level;
    // The additive style has no level 0, so only the centred table is checked there.
    if (range.level == 0) continue;
    const OffsetTable additive = BuildOffsetTable(NoiseStyle::additive, range.level);
    EXPECT_EQ(*std::min_element(additive.begin(), additive.end()), 0) << range.level;
    EXPECT_EQ(*std::max_element(additive.begin(), additive.end()), range.additiveMax) << range.level;
  }
}

TEST(OffsetTable, EntriesAndClosedFormAgree) {
  // Style 0 is additive and starts at level 1; style 1 is centred and starts at level 0. That
  // gives 7 + 8 = 15 tables of 256 entries.
  for (std::int32_t style = 0; style <= 1; ++style)
    for (std::int32_t level = style == 0 ? 1 : 0; level <= 7; ++level) {
      const OffsetTable table = BuildOffsetTable(static_cast<NoiseStyle>(style), level);
      const auto expected = ref::BuildOffsetTable(style, level);
      // The same offsets can be had from a table or computed from the level's shape; both are held
      // against the reference model, so neither can drift alone.
      const LevelShape shape = ShapeOfLevel(static_cast<NoiseStyle>(style), level);
      for (std::int32_t j = 0; j < 256; ++j) {
        ASSERT_EQ(table[std::size_t(j)], expected[std::size_t(j)]) << style << " " << level << " " << j;
        ASSERT_EQ(LevelOffset(shape, static_cast<std::uint8_t>(j)), expected[std::size_t(j)]);
      }
    }
  // A few entries written out: additive j >> L, centred (j AND 255 >> L) − 128 >> L.
  EXPECT_EQ(BuildOffsetTable(NoiseStyle::additive, 1)[255], 127);
  EXPECT_EQ(BuildOffsetTable(NoiseStyle::additive, 7)[128], 1);
  EXPECT_EQ(BuildOffsetTable(NoiseStyle::centred, 0)[0], -128);
  // 0x4F is 79, and 79 AND 31 leaves 15; taking away 128 >> 3 = 16 gives -1.
  EXPECT_EQ(BuildOffsetTable(NoiseStyle::centred, 3)[0x4F], 15 - 16);
  EXPECT_EQ(BuildOffsetTable(NoiseStyle::centred, 7)[3], 0);
}

TEST(OffsetScale, IsTheSingleNearestOneOver255) {
  // Comparing the bits catches a difference in the last place that a tolerance would hide.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(kFloatOffsetScale), 0x3B808081u);
}

// The grid sizes and draw counts expected for a field with fullCount rows.
struct GridRow {
  std::int32_t fullCount;
  std::int32_t coarse;
  std::vector<std::int32_t> additiveSizes;  // levels 1..7 added at
  std::vector<std::int32_t> centredSizes;   // levels 0..7 added at
  std::int32_t additiveDraws, centredDraws;
};

// Sizes double from the coarse count and stop at the full count: 129 rows start at 2, reach 128
// after six doublings and end at 129, not 256. Draws are the sums of the sizes: 2 + 4 + ... + 128
// = 254 for additive, and 129 more for the centred style's last level.
const GridRow kGridRows[] = {
    {128, 1, {1, 2, 4, 8, 16, 32, 64}, {1, 2, 4, 8, 16, 32, 64, 128}, 127, 255},
    {129, 2, {2, 4, 8, 16, 32, 64, 128}, {2, 4, 8, 16, 32, 64, 128, 129}, 254, 383},
    {257, 3, {3, 6, 12, 24, 48, 96, 192}, {3, 6, 12, 24, 48, 96, 192, 257}, 381, 638},
    {1000, 8, {8, 16, 32, 64, 128, 256, 512}, {8, 16, 32, 64, 128, 256, 512, 1000}, 1016, 2016},
};

TEST(GridCounts, SizesPerLevel) {
  for (const GridRow& row : kGridRows) {
    EXPECT_EQ(CoarseCount(row.fullCount), row.coarse);
    std::int32_t count = CoarseCount(row.fullCount);
    std::vector<std::int32_t> additive, centred{count};
    // The count before a refinement is the additive size of this level, and the count after it is
    // the centred size. So additive level 1 works on the same grid as centred level 0, and the
    // centred style ends one refinement later, at the full count.
    for (std::int32_t level = 1; level <= 7; ++level) {
      additive.push_back(count);
      count = RefinedCount(count, row.fullCount);
      centred.push_back(count);
    }
    EXPECT_EQ(count, row.fullCount) << "seven refinements end at the full count";
    EXPECT_EQ(additive, row.additiveSizes);
    EXPECT_EQ(centred, row.centredSizes);
  }
}

// Synthesis makes exactly 127 × coarse rows draws (additive) or that plus
// rows (centred): what follows them is the next value of the sequence.
TEST(GridCounts, DrawsPerRowCount) {
  const std::uint32_t seed = 4242;
  for (const GridRow& row : kGridRows) {
    for (std::int32_t style = 0; style <= 1; ++style) {
      const std::int32_t columns = 130;
      Buffer<std::uint8_t> b(row.fullCount, columns);
      // Drawing the table seeds the generator and takes 130 + 8192 = 8322 draws; the synthesis
      // goes on from there.
      const auto table = noise_test::DrawTable(seed, columns, columns);
      ASSERT_EQ(SynthesizeField8(b.Data(), b.rows, b.columns, b.rowStride, table.data(), style, noise_test::Calls()),
                0);
      // Must be taken before DrawAfter below, which seeds the generator again.
      const int next = PlatformRand();
      const std::int32_t draws = style == 0 ? row.additiveDraws : row.centredDraws;
      // For 129 additive rows the value has to be the one after 8322 + 254 = 8576 draws. One draw
      // too many or too few in the synthesis would shift it.
      EXPECT_EQ(next, noise_test::DrawAfter(seed, columns + 8192 + draws)) << row.fullCount << " style " << style;
    }
  }
}

struct ClampCase {
  NoiseStyle style;
  std::int32_t level;
  std::uint8_t sample, randomByte, expected;
};

// With level 1, byte 20 gives 20 >> 1 = 10, and 250 + 10 is held at 255. With centred level 2,
// byte 27 gives 27 - 32 = -5, so 3 ends at 0 and 9 at 4. At centred level 0 a sample of 128 turns
// into the random byte itself: 128 + (77 - 128) = 77.
const ClampCase kClampCases[] = {
    {NoiseStyle::additive, 1, 250, 20, 255},                                       // + 10 clamps
    {NoiseStyle::additive, 1, 240, 20, 250}, {NoiseStyle::centred, 2, 3, 27, 0},   // − 5 clamps
    {NoiseStyle::centred, 2, 9, 27, 4},      {NoiseStyle::centred, 0, 128, 0, 0},  // level 0 never clamps
    {NoiseStyle::centred, 0, 128, 255, 255}, {NoiseStyle::centred, 0, 128, 77, 77},
};

TEST(AddRowNoise, ClampsTo8Bits) {
  for (const ClampCase& c : kClampCases) {
    // Every entry is the same byte, so the result does not depend on where in the table the row
    // starts.
    std::vector<std::uint8_t> table(8192 + 4, c.randomByte);
    Buffer<std::uint8_t> b(1, 3);
    for (std::int32_t i = 0; i < 3; ++i) b.Set(0, i, c.sample);
    PlatformSrand(1);
    AddRowNoise8(b.Data(), 1, 3, b.rowStride, table.data(), BuildOffsetTable(c.style, c.level), PlatformRand);
    for (std::int32_t i = 0; i < 3; ++i) EXPECT_EQ(b.Get(0, i), c.expected);
    EXPECT_TRUE(b.PaddingIntact());
  }
}

TEST(AddRowNoise, FloatIsScaledAndNotClamped) {
  std::vector<std::uint8_t> table(8192 + 2, 0);  // centred level 0: −128
  Buffer<float> b(2, 2);
  for (std::int32_t r = 0; r < 2; ++r)
    for (std::int32_t c = 0; c < 2; ++c) b.Set(r, c, 0.25f);
  AddRowNoiseFloat(b.Data(), 2, 2, b.rowStride, table.data(), BuildOffsetTable(NoiseStyle::centred, 0), PlatformRand);
  // About -0.502, so 0.25 ends near -0.252. A clamp to 0 would show in the second expectation.
  const float offset = -128.0f * kFloatOffsetScale;
  EXPECT_EQ(b.Get(1, 1), 0.25f + offset);
  EXPECT_LT(b.Get(1, 1), 0.0f);
}

// One draw per row, top row first: row r uses the (r + 1)-th draw.
TEST(AddRowNoise, OneDrawPerRow) {
  std::vector<std::uint8_t> table(8192 + 8);
  // Neighbouring entries differ by 7 modulo 256, so reading from a shifted start gives other
  // values.
  for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<std::uint8_t>(i * 7);
  Buffer<std::uint8_t> b(3, 2);
  for (std::int32_t r = 0; r < 3; ++r)
    for (std::int32_t c = 0; c < 2; ++c) b.Set(r, c, 0);
  PlatformSrand(77);
  AddRowNoise8(b.Data(), 3, 2, b.rowStride, table.data(), BuildOffsetTable(NoiseStyle::additive, 1), PlatformRand);
  for (std::int32_t r = 0; r < 3; ++r) {
    // The mask limits the start to 0..8191. With two columns the highest index read is 8192,
    // within the 8200 entries.
    const std::int32_t start = noise_test::DrawAfter(77, r) & 0x1FFF;
    // The field began at 0, so each sample is just the additive level 1 offset, the byte halved.
    for (std::int32_t c = 0; c < 2; ++c) EXPECT_EQ(b.Get(r, c), table[std::size_t(start + c)] >> 1);
  }
}

TEST(FillField, LeavesPaddingAlone) {
  // Five one-byte samples get a row stride of 16, which leaves 11 padding bytes per row to watch;
  // the float rows below have 12 bytes of samples in a stride of 20.
  Buffer<std::uint8_t> b(3, 5);
  FillField8(b.Data(), 3, 5, b.rowStride, 128);
  for (std::int32_t r = 0; r < 3; ++r)
    for (std::int32_t c = 0; c < 5; ++c) EXPECT_EQ(b.Get(r, c), 128);
  EXPECT_TRUE(b.PaddingIntact());
  Buffer<float> f(2, 3);
  FillFieldFloat(f.Data(), 2, 3, f.rowStride, 0.5f);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(f.Get(1, 2)), 0x3F000000u);
  EXPECT_TRUE(f.PaddingIntact());
}

// An abort poll answers 0 to continue, so this one can stand in where there is no host to ask.
TEST(NeverAbort, AnswersGoOn) { EXPECT_EQ(NeverAbort(), 0); }

}  // namespace
