// The additive style: from 0, levels 1..7 of non-negative offsets, each added
// before the refinement that follows it.
#include "noise/generator.h"
#include "noise/sample_steps.h"

namespace plugin {

namespace {

template <typename Sample>
std::int32_t SynthesizeAdditivePlain(NoiseKernel kernel, Sample* field, std::int32_t rows, std::int32_t columns,
                                     std::int32_t rowStride, const std::uint8_t* randomTable, AbortPoll poll,
                                     RandomDraw draw) {
  using Steps = SampleSteps<Sample>;
  std::int32_t gridRows = CoarseCount(rows);
  std::int32_t gridColumns = CoarseCount(columns);
  Steps::Fill(field, rows, columns, rowStride, Steps::kAdditiveStart);
  for (std::int32_t level = 1; level <= 7; ++level) {
    if (poll() != 0) return 1;
    Steps::AddRowNoise(field, gridRows, gridColumns, rowStride, randomTable,
                       BuildOffsetTable(NoiseStyle::additive, level), draw);
    Steps::Refine(kernel, field, gridRows, gridColumns, rows, columns, rowStride);
  }
  return 0;
}

// Refinement L's row pass, with level L added to each row first, runs inside
// refinement L − 1's column pass, which adds level L to each new row as it
// makes it (the last two column passes run as one). Poll L therefore comes
// before that column pass; when it says stop, the column pass runs alone,
// which leaves the field as it is at poll L. Level L's run starts are drawn
// after poll L, as always.
template <typename Sample>
std::int32_t SynthesizeAdditive(NoiseKernel kernel, Sample* field, std::int32_t rows, std::int32_t columns,
                                std::int32_t rowStride, const std::uint8_t* randomTable, AbortPoll poll,
                                RandomDraw draw) {
  using Steps = SampleSteps<Sample>;
  if (64 * CoarseCount(rows) > kMaxRunRows)
    return SynthesizeAdditivePlain(kernel, field, rows, columns, rowStride, randomTable, poll, draw);
  std::int32_t gridRows = CoarseCount(rows);
  std::int32_t gridColumns = CoarseCount(columns);
  const auto cancel = [&] {
    FillOutsideGrid(field, gridRows, gridColumns, rows, columns, rowStride, Steps::kAdditiveStart);
    return 1;
  };
  Steps::Fill(field, gridRows, gridColumns, rowStride, Steps::kAdditiveStart);
  if (poll() != 0) return cancel();
  std::uint16_t runStarts[kMaxRunRows];
  DrawRunStarts(runStarts, gridRows, draw);
  LevelRuns runs{randomTable, runStarts, NoiseStyle::additive, 1};
  gridColumns = Steps::RefineRows(kernel, field, gridRows, gridColumns, columns, rowStride, &runs);
  for (std::int32_t level = 2; level <= 7; ++level) {
    if (poll() != 0) {
      gridRows = Steps::RefineColumns(kernel, field, gridRows, gridColumns, rows, columns, rowStride, nullptr, {});
      return cancel();
    }
    DrawRunStarts(runStarts, RefinedCount(gridRows, rows), draw);
    runs.level = level;
    if (level == 7 && gridRows >= 16 && FusesLastPasses(rows, columns, sizeof(Sample))) {
      Steps::RefineLast(kernel, field, gridRows, gridColumns, rows, columns, rowStride, runs, nullptr);
      return 0;
    }
    gridRows =
        Steps::RefineColumns(kernel, field, gridRows, gridColumns, rows, columns, rowStride, &runs, NewRowWork{true});
    gridColumns = RefinedCount(gridColumns, columns);
  }
  Steps::RefineColumns(kernel, field, gridRows, gridColumns, rows, columns, rowStride, nullptr, {});
  return 0;
}

}  // namespace

std::int32_t SynthesizeAdditive8(NoiseKernel kernel, std::uint8_t* field, std::int32_t rows, std::int32_t columns,
                                 std::int32_t rowStride, const std::uint8_t* randomTable, AbortPoll poll,
                                 RandomDraw draw) {
  return SynthesizeAdditive(kernel, field, rows, columns, rowStride, randomTable, poll, draw);
}

std::int32_t SynthesizeAdditiveFloat(NoiseKernel kernel, float* field, std::int32_t rows, std::int32_t columns,
                                     std::int32_t rowStride, const std::uint8_t* randomTable, AbortPoll poll,
                                     RandomDraw draw) {
  return SynthesizeAdditive(kernel, field, rows, columns, rowStride, randomTable, poll, draw);
}

std::int32_t SynthesizeAdditivePlain8(NoiseKernel kernel, std::uint8_t* field, std::int32_t rows, std::int32_t columns,
                                      std::int32_t rowStride, const std::uint8_t* randomTable, AbortPoll poll,
                                      RandomDraw draw) {
  return SynthesizeAdditivePlain(kernel, field, rows, columns, rowStride, randomTable, poll, draw);
}

std::int32_t SynthesizeAdditivePlainFloat(NoiseKernel kernel, float* field, std::int32_t rows, std::int32_t columns,
                                          std::int32_t rowStride, const std::uint8_t* randomTable, AbortPoll poll,
                                          RandomDraw draw) {
  return SynthesizeAdditivePlain(kernel, field, rows, columns, rowStride, randomTable, poll, draw);
}

}  // namespace plugin
