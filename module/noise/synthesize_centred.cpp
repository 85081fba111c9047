// The centred style: from mid-scale, level 0 on the coarse grid, then levels
// 1..7 of offsets centred on zero, each added after the refinement before it.
#include "noise/generator.h"
#include "noise/sample_steps.h"

namespace plugin {

namespace {

template <typename Sample>
std::int32_t SynthesizeCentredPlain(NoiseKernel kernel, Sample* field, std::int32_t rows, std::int32_t columns,
                                    std::int32_t rowStride, const std::uint8_t* randomTable, AbortPoll poll,
                                    RandomDraw draw) {
  using Steps = SampleSteps<Sample>;
  std::int32_t gridRows = CoarseCount(rows);
  std::int32_t gridColumns = CoarseCount(columns);
  Steps::Fill(field, rows, columns, rowStride, Steps::kCentredStart);
  Steps::AddRowNoise(field, gridRows, gridColumns, rowStride, randomTable, BuildOffsetTable(NoiseStyle::centred, 0),
                     draw);
  for (std::int32_t level = 1; level <= 7; ++level) {
    if (poll() != 0) return 1;
    Steps::Refine(kernel, field, gridRows, gridColumns, rows, columns, rowStride);
    Steps::AddRowNoise(field, gridRows, gridColumns, rowStride, randomTable,
                       BuildOffsetTable(NoiseStyle::centred, level), draw);
  }
  return 0;
}

// Level L is added as refinement L's column pass makes each row: its run
// starts are drawn just before that pass (the refinement draws nothing, so the
// order of draws stays). Refinement L + 1's row pass runs inside the same
// column pass; poll L + 1 therefore comes just before it, after level L's
// draws, and when it says stop the column pass runs alone.
template <typename Sample>
std::int32_t SynthesizeCentred(NoiseKernel kernel, Sample* field, std::int32_t rows, std::int32_t columns,
                               std::int32_t rowStride, const std::uint8_t* randomTable, AbortPoll poll,
                               RandomDraw draw) {
  using Steps = SampleSteps<Sample>;
  if (rows > kMaxRunRows)
    return SynthesizeCentredPlain(kernel, field, rows, columns, rowStride, randomTable, poll, draw);
  std::int32_t gridRows = CoarseCount(rows);
  std::int32_t gridColumns = CoarseCount(columns);
  const auto cancel = [&] {
    FillOutsideGrid(field, gridRows, gridColumns, rows, columns, rowStride, Steps::kCentredStart);
    return 1;
  };
  Steps::Fill(field, gridRows, gridColumns, rowStride, Steps::kCentredStart);
  std::uint16_t runStarts[kMaxRunRows];
  DrawRunStarts(runStarts, gridRows, draw);
  LevelRuns runs{randomTable, runStarts, NoiseStyle::centred, 0};
  Steps::AddLevel(kernel, field, gridRows, gridColumns, rowStride, runs);
  if (poll() != 0) return cancel();
  gridColumns = Steps::RefineRows(kernel, field, gridRows, gridColumns, columns, rowStride, nullptr);
  for (std::int32_t level = 1; level <= 7; ++level) {
    DrawRunStarts(runStarts, RefinedCount(gridRows, rows), draw);
    runs.level = level;
    if (level == 7) break;
    if (poll() != 0) {
      gridRows = Steps::RefineColumns(kernel, field, gridRows, gridColumns, rows, columns, rowStride, &runs, {});
      return cancel();
    }
    const std::int32_t middleRows = RefinedCount(gridRows, rows);
    if (level == 6 && gridRows >= 16 && middleRows + rows <= kMaxRunRows &&
        FusesLastPasses(rows, columns, sizeof(Sample))) {
      // Level 7's starts are drawn now, after level 6's, where they always
      // come; the last two column passes then run as one.
      DrawRunStarts(runStarts + middleRows, RefinedCount(middleRows, rows), draw);
      const LevelRuns last{randomTable, runStarts + middleRows, NoiseStyle::centred, 7};
      Steps::RefineLast(kernel, field, gridRows, gridColumns, rows, columns, rowStride, runs, &last);
      return 0;
    }
    gridRows =
        Steps::RefineColumns(kernel, field, gridRows, gridColumns, rows, columns, rowStride, &runs, NewRowWork{true});
    gridColumns = RefinedCount(gridColumns, columns);
  }
  Steps::RefineColumns(kernel, field, gridRows, gridColumns, rows, columns, rowStride, &runs, {});
  return 0;
}

}  // namespace

std::int32_t SynthesizeCentred8(NoiseKernel kernel, std::uint8_t* field, std::int32_t rows, std::int32_t columns,
                                std::int32_t rowStride, const std::uint8_t* randomTable, AbortPoll poll,
                                RandomDraw draw) {
  return SynthesizeCentred(kernel, field, rows, columns, rowStride, randomTable, poll, draw);
}

std::int32_t SynthesizeCentredFloat(NoiseKernel kernel, float* field, std::int32_t rows, std::int32_t columns,
                                    std::int32_t rowStride, const std::uint8_t* randomTable, AbortPoll poll,
                                    RandomDraw draw) {
  return SynthesizeCentred(kernel, field, rows, columns, rowStride, randomTable, poll, draw);
}

std::int32_t SynthesizeCentredPlain8(NoiseKernel kernel, std::uint8_t* field, std::int32_t rows, std::int32_t columns,
                                     std::int32_t rowStride, const std::uint8_t* randomTable, AbortPoll poll,
                                     RandomDraw draw) {
  return SynthesizeCentredPlain(kernel, field, rows, columns, rowStride, randomTable, poll, draw);
}

std::int32_t SynthesizeCentredPlainFloat(NoiseKernel kernel, float* field, std::int32_t rows, std::int32_t columns,
                                         std::int32_t rowStride, const std::uint8_t* randomTable, AbortPoll poll,
                                         RandomDraw draw) {
  return SynthesizeCentredPlain(kernel, field, rows, columns, rowStride, randomTable, poll, draw);
}

}  // namespace plugin
