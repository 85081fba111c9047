// One line of the wrap-around refinement: the worked examples and edge cases,
// in the module and in the reference model, and the module against the model
// over many random lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "noise/refine.h"
#include "noise_reference.h"
#include "noise_test_support.h"

using namespace plugin;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Floats = std::vector<float>;

// Refines a copy in place, in a buffer as long as the larger of the old count and fullCount, and
// cuts it to the count RefineLine8 returns. Comparing the result as a whole vector therefore
// checks the new length as well as the samples.
Bytes ModuleLine8(Bytes line, std::int32_t fullCount) {
  const auto n = static_cast<std::int32_t>(line.size());
  line.resize(std::size_t(std::max(n, fullCount)), 0xEE);
  const std::int32_t m = RefineLine8(line.data(), n, fullCount, 1);
  // Only a fullCount above 2n leaves a tail to check: with n = 5 and fullCount = 14 the module
  // returns 10, so the last four bytes must still be 0xEE. Starting at max(m, n) spares old
  // samples lying past a shorter new line.
  EXPECT_TRUE(std::all_of(line.begin() + std::max(m, n), line.end(), [](std::uint8_t b) { return b == 0xEE; }))
      << "wrote past the new count";
  line.resize(std::size_t(m));
  return line;
}

Floats ModuleLineFloat(Floats line, std::int32_t fullCount) {
  const auto n = static_cast<std::int32_t>(line.size());
  // The filler 99 lies far outside the sample values used here, so a midpoint that took in an
  // unset position would stand out.
  line.resize(std::size_t(std::max(n, fullCount)), 99.0f);
  const std::int32_t m = RefineLineFloat(line.data(), n, fullCount, 1);
  line.resize(std::size_t(m));
  return line;
}

// The length of refined is part of the expectation: the smaller of 2n and fullCount.
struct Line8Case {
  Bytes line;
  std::int32_t fullCount;
  Bytes refined;
};

// Old samples land on even positions and midpoints on odd ones, with taps taken around the end of
// the line. For 10 … 50, position 3 is (19 · (20 + 30) − 3 · (10 + 40) + 15) / 32 = 815 / 32, so
// 25, and position 9 wraps to taps 40, 50, 10, 20 and gives 30.
const Line8Case kLine8Cases[] = {
    {{10, 20, 30, 40, 50}, 10, {10, 10, 20, 25, 30, 35, 40, 50, 50, 30}},
    {{10, 20, 30, 40, 50}, 14, {10, 10, 20, 25, 30, 35, 40, 50, 50, 30}},
    {{10, 20, 30, 40, 50}, 9, {10, 10, 20, 25, 30, 35, 40, 50, 50}},
    {{10, 20, 30, 40, 50}, 8, {10, 10, 20, 25, 30, 35, 40, 50}},
    {{10, 20, 30, 40, 50}, 7, {10, 10, 20, 25, 30, 35, 40}},
    {{0, 0, 255, 255}, 8, {0, 0, 0, 127, 255, 255, 255, 127}},
    {{0, 255}, 4, {0, 127, 255, 127}},
    {{0, 255}, 3, {0, 127, 255}},
    {{77}, 2, {77, 77}},
    {{77}, 1, {77}},
    {{10, 20, 30}, 6, {10, 12, 20, 28, 30, 20}},
    {{10, 20, 30}, 4, {10, 12, 20, 28}},
};

TEST(RefineLine, WorkedExamples8) {
  for (const Line8Case& c : kLine8Cases) {
    EXPECT_EQ(ModuleLine8(c.line, c.fullCount), c.refined) << "F = " << c.fullCount;
    EXPECT_EQ(ref::RefineLine8(c.line, c.fullCount), c.refined) << "F = " << c.fullCount;
  }
}

struct LineFloatCase {
  Floats line;
  std::int32_t fullCount;
  Floats refined;
};

// Floats are not clamped: position 1 of the first line has taps 1, 0, 0, 1 and gives −6 / 32 =
// −0.1875, and position 5 overshoots to 38 / 32 = 1.1875. These values are exact in binary, so
// plain equality is enough.
const LineFloatCase kLineFloatCases[] = {
    {{0, 0, 1, 1}, 8, {0, -0.1875f, 0, 0.5f, 1, 1.1875f, 1, 0.5f}},
    {{0.25f, 0.5f, 0.75f}, 6, {0.25f, 0.3046875f, 0.5f, 0.6953125f, 0.75f, 0.5f}},
    {{0.5f}, 1, {0.5f}},
    {{0.25f}, 2, {0.25f, 0.25f}},
};

TEST(RefineLine, WorkedExamplesFloat) {
  for (const LineFloatCase& c : kLineFloatCases) {
    EXPECT_EQ(ModuleLineFloat(c.line, c.fullCount), c.refined) << "F = " << c.fullCount;
    EXPECT_EQ(ref::RefineLineFloat(c.line, c.fullCount), c.refined) << "F = " << c.fullCount;
  }
}

// Four taps in line order, with the midpoint lying between b and c: (19 · (b + c) − 3 · (a + d) +
// 15) / 32, rounded down and clamped to 0..255.
struct KernelCase {
  std::uint8_t a, b, c, d, expected;
};

const KernelCase kKernelCases[] = {
    {50, 10, 20, 30, 10},                            // (570 − 240 + 15) / 32
    {40, 50, 10, 20, 30},                            // 975 / 32
    {30, 40, 50, 10, 50},      {255, 0, 0, 255, 0},  // −48 clamps to 0
    {0, 255, 255, 0, 255},                           // 303 clamps to 255
    {0, 0, 255, 255, 127},                           // exactly 127.5 rounds down
    {255, 255, 0, 0, 127},     {9, 9, 9, 9, 9},      // a constant stays
    {255, 255, 255, 255, 255},
};

TEST(Midpoint, Kernel8) {
  for (const KernelCase& k : kKernelCases) {
    EXPECT_EQ(EdgeMidpoint8(k.a, k.b, k.c, k.d), k.expected);
    EXPECT_EQ(ref::Midpoint8(k.a, k.b, k.c, k.d), k.expected);
  }
}

// The weights add up to 32, so a constant v gives (32v + 15) / 32, which rounds down to v. The
// float values have few significant bits, so their products are exact too.
TEST(Midpoint, ConstantsStayConstant) {
  for (std::int32_t v = 0; v < 256; ++v) {
    const auto b = static_cast<std::uint8_t>(v);
    EXPECT_EQ(EdgeMidpoint8(b, b, b, b), b);
    EXPECT_EQ(ModuleLine8(Bytes(9, b), 18), Bytes(18, b));
  }
  for (float v : {0.0f, 0.25f, 0.5f, 1.0f}) {
    EXPECT_EQ(EdgeMidpointFloat(v, v, v, v), v);
    EXPECT_EQ(ModuleLineFloat(Floats(9, v), 18), Floats(18, v));
  }
}

// With n = 1 all four taps wrap to the same sample. These floats are not exact in binary, so the
// second value is expected from the edge form and not as v itself, which rounding could miss.
TEST(RefineLine, OneSample) {
  for (float v : {0.1f, 0.7f, 1.3f}) {
    EXPECT_EQ(ModuleLineFloat({v}, 2), (Floats{v, EdgeMidpointFloat(v, v, v, v)}));
    EXPECT_EQ(ModuleLineFloat({v}, 1), Floats{v});
  }
}

// With n = 2 the taps alternate: position 1 reads indices −1 … 2, which are b, a, b, a, and
// position 3 reads a, b, a, b. Both bytes come to (16 · 240 + 15) / 32, so 120.
TEST(RefineLine, TwoSamples) {
  const std::uint8_t a = 40, b = 200;
  EXPECT_EQ(ModuleLine8({a, b}, 4), (Bytes{a, EdgeMidpoint8(b, a, b, a), b, EdgeMidpoint8(a, b, a, b)}));
  EXPECT_EQ(ModuleLine8({a, b}, 3), (Bytes{a, EdgeMidpoint8(b, a, b, a), b}));
  const float x = 0.3f, y = 0.9f;
  EXPECT_EQ(ModuleLineFloat({x, y}, 4), (Floats{x, EdgeMidpointFloat(y, x, y, x), y, EdgeMidpointFloat(x, y, x, y)}));
}

TEST(RefineLine, LeftEdgeWrapsToLastOldSampleEvenWhenDropped) {
  // F = 7: h = 4, sample 50 is dropped, yet position 1 is K(50, 10, 20, 30).
  const Bytes refined = ModuleLine8({10, 20, 30, 40, 50}, 7);
  // This gives 10; wrapping to the last kept sample, 40, would give 375 / 32, so 11.
  EXPECT_EQ(refined[1], EdgeMidpoint8(50, 10, 20, 30));
  // F even below 2n: the last position interpolates towards the first dropped sample.
  EXPECT_EQ(ModuleLine8({10, 20, 30, 40, 50}, 8)[7], EdgeMidpoint8(30, 40, 50, 10));
}

// The index is wrapped by n before the step is applied: −2 becomes 1, which is byte 3 and holds 6.
// The range −2 … n + 1 covers the furthest tap on the right, and the zeros between samples would
// betray a step left out.
TEST(RefineLine, WrappedSample) {
  const std::uint8_t line[] = {5, 0, 0, 6, 0, 0, 7};      // n = 3 with step 3
  const std::int32_t expected[] = {6, 7, 5, 6, 7, 5, 6};  // indices −2 … 4
  for (std::int32_t i = -2; i <= 4; ++i) EXPECT_EQ(WrappedSample8(line, 3, i, 3), expected[i + 2]) << i;
  const float lineFloat[] = {0.5f, 0.25f};
  EXPECT_EQ(WrappedSampleFloat(lineFloat, 2, -1, 1), 0.25f);
  EXPECT_EQ(WrappedSampleFloat(lineFloat, 2, 3, 1), 0.25f);
}

TEST(RefineLine, SpreadAndInterior) {
  Bytes line{10, 20, 30, 40, 0, 0, 0, 0};
  // Sample i moves to 2i within the same buffer, so the order of moves matters: writing 20 to
  // index 2 first would destroy the 30 there before it reached index 4.
  SpreadToEven8(line.data(), 4, 1);
  EXPECT_EQ(line, (Bytes{10, 20, 20, 40, 30, 0, 40, 0}));  // odd positions keep what they held
  // Needs the spread line, since it takes its taps from even positions. With four samples,
  // position 3 is the only one whose taps all lie inside the line.
  FillInterior8(line.data(), 4, 1);
  EXPECT_EQ(line[3], EdgeMidpoint8(10, 20, 30, 40));
  Floats floats{0.25f, 0.5f, 0.75f, 1.0f, 0, 0, 0, 0};
  SpreadToEvenFloat(floats.data(), 4, 1);
  EXPECT_EQ(floats, (Floats{0.25f, 0.5f, 0.5f, 1.0f, 0.75f, 0, 1.0f, 0}));
}

// A random line of n samples.
template <typename Sample>
std::vector<Sample> RandomLine(std::mt19937& random, std::int32_t n) {
  std::vector<Sample> line(static_cast<std::size_t>(n));
  for (Sample& s : line) {
    // Floats are drawn from beyond 0..1 on both sides, because float refinement keeps such values.
    if constexpr (sizeof(Sample) == 1)
      s = static_cast<Sample>(random() & 0xFF);
    else
      s = std::uniform_real_distribution<float>(-0.6f, 1.6f)(random);
  }
  return line;
}

TEST(RefineLine, MatchesReferenceOverRandomLines) {
  std::mt19937 random(12345);
  for (std::int32_t n = 1; n <= 90; ++n) {
    // Runs from counts shorter than the old line, through every cut, to three past 2n, where the
    // new count stops growing.
    for (std::int32_t fullCount = 1; fullCount <= 2 * n + 3; ++fullCount) {
      const Bytes line8 = RandomLine<std::uint8_t>(random, n);
      ASSERT_EQ(ModuleLine8(line8, fullCount), ref::RefineLine8(line8, fullCount)) << n << " " << fullCount;
      const Floats lineFloat = RandomLine<float>(random, n);
      const Floats got = ModuleLineFloat(lineFloat, fullCount);
      const Floats expected = ref::RefineLineFloat(lineFloat, fullCount);
      // Must hold before the loop indexes expected by got's size. The samples are then compared as
      // bits, so a different order of rounding shows.
      ASSERT_EQ(got.size(), expected.size());
      for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(noise_test::Bits(got[i]), noise_test::Bits(expected[i])) << n << " " << fullCount << " @" << i;
    }
  }
}

TEST(RefineLine, StridedLineLeavesTheRestAlone) {
  std::mt19937 random(7);
  for (std::int32_t n : {3, 9, 40}) {
    const std::int32_t fullCount = 2 * n - 1, step = 3;
    const Bytes old = RandomLine<std::uint8_t>(random, n);
    // Only every third byte belongs to the line; the gaps, and the two bytes after the last
    // sample, must keep 0x5C.
    Bytes strided(std::size_t(fullCount * step), 0x5C);
    for (std::int32_t i = 0; i < n; ++i) strided[std::size_t(i) * std::size_t(step)] = old[std::size_t(i)];
    ASSERT_EQ(RefineLine8(strided.data(), n, fullCount, step), fullCount);
    const Bytes expected = ref::RefineLine8(old, fullCount);
    for (std::int32_t i = 0; i < fullCount * step; ++i)
      EXPECT_EQ(strided[std::size_t(i)], i % step == 0 ? expected[std::size_t(i / step)] : 0x5C) << i;
  }
}

// The float forms are told apart: position 3 uses A(1) = 19 s[1] as one
// product, every other interior position 16 s + 3 s, the edges the edge form.
// Random lines show each distinction matters somewhere, and the module keeps
// them all.
TEST(RefineLine, FloatFormsAreKeptApart) {
  std::mt19937 random(99);
  std::int32_t firstFormMatters = 0, edgeFormMatters = 0;
  for (std::int32_t trial = 0; trial < 4000; ++trial) {
    const Floats s = RandomLine<float>(random, 12);
    // The same taps as position 3, but with s[1] weighted as 16 s + 3 s. Mathematically this
    // equals 19 s[1]; only the rounding can differ, hence the comparisons of bits.
    const float alternativeA1 =
        InteriorMidpointFloat(TripleFloat(s[0]), WeightedFloat(s[1]), WeightedFloat(s[2]), TripleFloat(s[3]));
    const Floats refined = ModuleLineFloat(s, 24);
    if (noise_test::Bits(alternativeA1) != noise_test::Bits(refined[3])) ++firstFormMatters;
    // Position 9 is 2 · 4 + 1, so its taps are s[3] … s[6], well inside the line, where the
    // interior form applies.
    if (noise_test::Bits(EdgeMidpointFloat(s[3], s[4], s[5], s[6])) != noise_test::Bits(refined[9])) ++edgeFormMatters;
    ASSERT_EQ(noise_test::Bits(refined[3]), noise_test::Bits(ref::InteriorMidpointFloat(s, 1)));
    ASSERT_EQ(noise_test::Bits(refined[9]), noise_test::Bits(ref::InteriorMidpointFloat(s, 4)));
    // Position 1 wraps to s[11] on its left, so it takes the edge form.
    ASSERT_EQ(noise_test::Bits(refined[1]), noise_test::Bits(EdgeMidpointFloat(s[11], s[0], s[1], s[2])));
  }
  // If the forms never differed on these lines, the assertions above would pass whichever form the
  // module used, and would prove nothing.
  EXPECT_GT(firstFormMatters, 0);
  EXPECT_GT(edgeFormMatters, 0);
}

}  // namespace
