// The additive style: from 0, levels 1..7 of non-negative offsets, each added
// before the refinement that follows it.
#include "generator.h"
#include "sample_steps.h"

namespace {

template <typename Sample>
std::int32_t SynthesizeAdditive(NoiseKernel kernel, Sample* field, std::int32_t rows, std::int32_t columns,
                                std::int32_t rowStride, const std::uint8_t* randomTable, CheckAbortProc poll) {
  using Steps = SampleSteps<Sample>;
  std::int32_t gridRows = CoarseCount(rows);
  std::int32_t gridColumns = CoarseCount(columns);
  Steps::Fill(field, gridRows, gridColumns, rowStride, Steps::kAdditiveStart);
  std::uint16_t runStarts[kMaxRunRows];
  for (std::int32_t level = 1; level <= 7; ++level) {
    if (poll() != 0) {
      FillOutsideGrid(field, gridRows, gridColumns, rows, columns, rowStride, Steps::kAdditiveStart);
      return 1;
    }
    if (gridRows <= kMaxRunRows) {
      // Each row gets its level just before the row pass refines it.
      DrawRunStarts(runStarts, gridRows);
      const LevelRuns runs{randomTable, runStarts, NoiseStyle::additive, level};
      Steps::Refine(kernel, field, gridRows, gridColumns, rows, columns, rowStride, &runs, nullptr);
    } else {
      Steps::AddRowNoise(field, gridRows, gridColumns, rowStride, randomTable,
                         BuildOffsetTable(NoiseStyle::additive, level));
      Steps::Refine(kernel, field, gridRows, gridColumns, rows, columns, rowStride, nullptr, nullptr);
    }
  }
  return 0;
}

}  // namespace

std::int32_t SynthesizeAdditive8(NoiseKernel kernel, std::uint8_t* field, std::int32_t rows, std::int32_t columns,
                                 std::int32_t rowStride, const std::uint8_t* randomTable, CheckAbortProc poll) {
  return SynthesizeAdditive(kernel, field, rows, columns, rowStride, randomTable, poll);
}

std::int32_t SynthesizeAdditiveFloat(NoiseKernel kernel, float* field, std::int32_t rows, std::int32_t columns,
                                     std::int32_t rowStride, const std::uint8_t* randomTable, CheckAbortProc poll) {
  return SynthesizeAdditive(kernel, field, rows, columns, rowStride, randomTable, poll);
}
