// The centred style: from mid-scale, level 0 on the coarse grid, then levels
// 1..7 of offsets centred on zero, each added after the refinement before it.
#include "generator.h"
#include "sample_steps.h"

namespace {

template <typename Sample>
std::int32_t SynthesizeCentred(NoiseKernel kernel, Sample* field, std::int32_t rows, std::int32_t columns,
                               std::int32_t rowStride, const std::uint8_t* randomTable, CheckAbortProc poll) {
  using Steps = SampleSteps<Sample>;
  std::int32_t gridRows = CoarseCount(rows);
  std::int32_t gridColumns = CoarseCount(columns);
  Steps::Fill(field, gridRows, gridColumns, rowStride, Steps::kCentredStart);
  std::uint16_t runStarts[kMaxRunRows];
  if (gridRows <= kMaxRunRows) {
    DrawRunStarts(runStarts, gridRows);
    Steps::AddLevel(kernel, field, gridRows, gridColumns, rowStride,
                    LevelRuns{randomTable, runStarts, NoiseStyle::centred, 0});
  } else {
    Steps::AddRowNoise(field, gridRows, gridColumns, rowStride, randomTable, BuildOffsetTable(NoiseStyle::centred, 0));
  }
  for (std::int32_t level = 1; level <= 7; ++level) {
    if (poll() != 0) {
      FillOutsideGrid(field, gridRows, gridColumns, rows, columns, rowStride, Steps::kCentredStart);
      return 1;
    }
    const std::int32_t newRows = RefinedCount(gridRows, rows);
    if (newRows <= kMaxRunRows) {
      // The refinement draws nothing, so the level's starts can be drawn
      // before it and the level added as the column pass makes each row.
      DrawRunStarts(runStarts, newRows);
      const LevelRuns runs{randomTable, runStarts, NoiseStyle::centred, level};
      Steps::Refine(kernel, field, gridRows, gridColumns, rows, columns, rowStride, nullptr, &runs);
    } else {
      Steps::Refine(kernel, field, gridRows, gridColumns, rows, columns, rowStride, nullptr, nullptr);
      Steps::AddRowNoise(field, gridRows, gridColumns, rowStride, randomTable,
                         BuildOffsetTable(NoiseStyle::centred, level));
    }
  }
  return 0;
}

}  // namespace

std::int32_t SynthesizeCentred8(NoiseKernel kernel, std::uint8_t* field, std::int32_t rows, std::int32_t columns,
                                std::int32_t rowStride, const std::uint8_t* randomTable, CheckAbortProc poll) {
  return SynthesizeCentred(kernel, field, rows, columns, rowStride, randomTable, poll);
}

std::int32_t SynthesizeCentredFloat(NoiseKernel kernel, float* field, std::int32_t rows, std::int32_t columns,
                                    std::int32_t rowStride, const std::uint8_t* randomTable, CheckAbortProc poll) {
  return SynthesizeCentred(kernel, field, rows, columns, rowStride, randomTable, poll);
}
