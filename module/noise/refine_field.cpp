// Field refinement: every current row as a line, then every new column,
// through the passes of the chosen instruction set.
#include "noise/refine.h"
#include "noise/strip_kernels.h"

namespace plugin {

// Takes a field one refinement further, in place: the row pass widens the current rows, then the
// column pass works across the widened grid and adds the new rows. The caller's two counts are
// both input and result, so repeated calls carry the grid towards its full size. Both passes come
// from one table picked here; sse2, like every kernel on a non-x86 build, gets the SSE2 table.
const StripKernels& StripKernelsFor(NoiseKernel kernel) {
#if defined(__x86_64__) || defined(__i386__)
  switch (kernel) {
    case NoiseKernel::avx512:
      return Avx512StripKernels();
    case NoiseKernel::avx2:
      return Avx2StripKernels();
    case NoiseKernel::sse2:
      break;
  }
#else
  // Elsewhere only the SSE2 passes are built (NoiseKernelAvailable says so).
  (void)kernel;
#endif
  return Sse2StripKernels();
}

// beforeRows is a level added to the current rows before they widen, duringColumns one added to
// the rows the column pass makes; null adds none. From 16 × 16 samples with a full size of 40 ×
// 40, one call gives 32 × 32, the next 40 × 40.
void RefineField8Using(NoiseKernel kernel, std::uint8_t* field, std::int32_t& currentRows, std::int32_t& currentColumns,
                       std::int32_t fullRows, std::int32_t fullColumns, std::int32_t rowStride,
                       const LevelRuns* beforeRows, const LevelRuns* duringColumns) {
  const StripKernels& kernels = StripKernelsFor(kernel);
  const std::int32_t columns =
      kernels.refineRows8(field, currentRows, currentColumns, fullColumns, rowStride, beforeRows);
  // Takes the widened column count, as the samples the row pass has just made need refining
  // downwards too.
  currentRows =
      kernels.refineColumns8(field, currentRows, columns, fullRows, fullColumns, rowStride, duringColumns, {});
  currentColumns = columns;
}

// rowStride counts bytes here too; the passes divide it by the sample size, so 256 means 64
// floats.
void RefineFieldFloatUsing(NoiseKernel kernel, float* field, std::int32_t& currentRows, std::int32_t& currentColumns,
                           std::int32_t fullRows, std::int32_t fullColumns, std::int32_t rowStride,
                           const LevelRuns* beforeRows, const LevelRuns* duringColumns) {
  const StripKernels& kernels = StripKernelsFor(kernel);
  const std::int32_t columns =
      kernels.refineRowsFloat(field, currentRows, currentColumns, fullColumns, rowStride, beforeRows);
  currentRows =
      kernels.refineColumnsFloat(field, currentRows, columns, fullRows, fullColumns, rowStride, duringColumns, {});
  currentColumns = columns;
}

void RefineField8(std::uint8_t* field, std::int32_t& currentRows, std::int32_t& currentColumns, std::int32_t fullRows,
                  std::int32_t fullColumns, std::int32_t rowStride) {
  RefineField8Using(NoiseKernelFor(fullRows, fullColumns, 1), field, currentRows, currentColumns, fullRows, fullColumns,
                    rowStride, nullptr, nullptr);
}

void RefineFieldFloat(float* field, std::int32_t& currentRows, std::int32_t& currentColumns, std::int32_t fullRows,
                      std::int32_t fullColumns, std::int32_t rowStride) {
  RefineFieldFloatUsing(NoiseKernelFor(fullRows, fullColumns, 4), field, currentRows, currentColumns, fullRows,
                        fullColumns, rowStride, nullptr, nullptr);
}

}  // namespace plugin
