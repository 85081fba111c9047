// Fields whose width and height are multiples of 128 tile seamlessly: every
// refinement wraps around the field, so the last column continues into the
// first and the last row into the top one. Other sizes are cut off at the last
// refinement, and the step across that edge is then many times a neighbour's.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "noise/noise.h"
#include "noise_test_support.h"

using namespace plugin;

namespace {

// Mean absolute steps, over several seeds and both styles.
struct Steps {
  double inside = 0;         // between neighbours inside the field, both ways
  double acrossRows = 0;     // from the last column to the first
  double acrossColumns = 0;  // from the last row to the top one
};

Steps MeasureSteps(std::int32_t rows, std::int32_t columns) {
  double inside = 0, acrossRows = 0, acrossColumns = 0;
  std::int64_t insideCount = 0, draws = 0;
  for (std::uint32_t seed : {0u, 1u, 77u, 2026u, 0x80000000u, 4294967295u})
    for (std::int32_t style : {0, 1}) {
      const std::vector<std::uint8_t> table = noise_test::DrawTable(seed, columns, columns);
      noise_test::Buffer<std::uint8_t> field(rows, columns);
      EXPECT_EQ(
          SynthesizeField8(field.Data(), rows, columns, field.rowStride, table.data(), style, noise_test::Calls()), 0);
      auto step = [&](std::int32_t r, std::int32_t c, std::int32_t r2, std::int32_t c2) {
        return std::abs(int(field.Get(r, c)) - int(field.Get(r2, c2)));
      };
      for (std::int32_t r = 0; r < rows; ++r)
        for (std::int32_t c = 0; c + 1 < columns; ++c) inside += step(r, c, r, c + 1);
      for (std::int32_t r = 0; r + 1 < rows; ++r)
        for (std::int32_t c = 0; c < columns; ++c) inside += step(r, c, r + 1, c);
      insideCount += std::int64_t(rows) * (columns - 1) + std::int64_t(rows - 1) * columns;
      for (std::int32_t r = 0; r < rows; ++r) acrossRows += step(r, columns - 1, r, 0) / double(rows);
      for (std::int32_t c = 0; c < columns; ++c) acrossColumns += step(rows - 1, c, 0, c) / double(columns);
      ++draws;
    }
  return {inside / double(insideCount), acrossRows / double(draws), acrossColumns / double(draws)};
}

struct SizeCase {
  std::int32_t rows, columns;
};

void PrintTo(const SizeCase& s, std::ostream* os) { *os << s.columns << "x" << s.rows; }

bool Tiles(std::int32_t count) { return count % 128 == 0; }

class Seamless : public ::testing::TestWithParam<SizeCase> {};

TEST_P(Seamless, EdgesMeetWhenBothCountsAreMultiplesOf128) {
  const SizeCase s = GetParam();
  const Steps steps = MeasureSteps(s.rows, s.columns);
  // Across a tiling edge, no larger than about a step inside; across any other,
  // several times larger (about 8 times at 500, 30 at 192).
  if (Tiles(s.columns))
    EXPECT_LE(steps.acrossRows, 1.1 * steps.inside);
  else
    EXPECT_GE(steps.acrossRows, 4 * steps.inside);
  if (Tiles(s.rows))
    EXPECT_LE(steps.acrossColumns, 1.1 * steps.inside);
  else
    EXPECT_GE(steps.acrossColumns, 4 * steps.inside);
}

INSTANTIATE_TEST_SUITE_P(Sizes, Seamless,
                         ::testing::Values(SizeCase{128, 128}, SizeCase{256, 256}, SizeCase{384, 256},
                                           SizeCase{512, 640}, SizeCase{192, 192}, SizeCase{200, 200},
                                           SizeCase{320, 320}, SizeCase{500, 500}, SizeCase{256, 200},
                                           SizeCase{320, 384}, SizeCase{129, 129}));

}  // namespace
