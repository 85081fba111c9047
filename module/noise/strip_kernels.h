// The refinement and level passes, compiled once per instruction set, as a
// table of entry points. Row strides are in bytes.
#pragma once

#include <cstdint>

#include "noise/noise.h"
#include "noise/refine.h"

namespace plugin {

struct StripKernels {
  // The row pass over the top rows × columns grid; answers the new column count.
  std::int32_t (*refineRows8)(std::uint8_t* field, std::int32_t rows, std::int32_t columns, std::int32_t fullColumns,
                              std::int32_t rowStride, const LevelRuns* beforeRows);
  std::int32_t (*refineRowsFloat)(float* field, std::int32_t rows, std::int32_t columns, std::int32_t fullColumns,
                                  std::int32_t rowStride, const LevelRuns* beforeRows);
  // The column pass over the top rows × columns grid; answers the new row count.
  std::int32_t (*refineColumns8)(std::uint8_t* field, std::int32_t rows, std::int32_t columns, std::int32_t fullRows,
                                 std::int32_t fullColumns, std::int32_t rowStride, const LevelRuns* duringColumns,
                                 const NewRowWork& work);
  std::int32_t (*refineColumnsFloat)(float* field, std::int32_t rows, std::int32_t columns, std::int32_t fullRows,
                                     std::int32_t fullColumns, std::int32_t rowStride, const LevelRuns* duringColumns,
                                     const NewRowWork& work);
  // The last two refinements of the top rows × columns grid (refined along its
  // rows already), from the column pass with inner added to each new row on:
  // the row pass, the last column pass with outer (when given) added to each
  // new row. Needs rows ≥ 16 and fullRows > 2 × rows. Answers the final row count.
  std::int32_t (*refineLast8)(std::uint8_t* field, std::int32_t rows, std::int32_t columns, std::int32_t fullRows,
                              std::int32_t fullColumns, std::int32_t rowStride, const LevelRuns& inner,
                              const LevelRuns* outer);
  std::int32_t (*refineLastFloat)(float* field, std::int32_t rows, std::int32_t columns, std::int32_t fullRows,
                                  std::int32_t fullColumns, std::int32_t rowStride, const LevelRuns& inner,
                                  const LevelRuns* outer);
  // A level added to the top-left rows × columns samples, one run start per row.
  void (*addLevelRows8)(std::uint8_t* field, std::int32_t rows, std::int32_t columns, std::int32_t rowStride,
                        const LevelRuns& runs);
  void (*addLevelRowsFloat)(float* field, std::int32_t rows, std::int32_t columns, std::int32_t rowStride,
                            const LevelRuns& runs);
};

const StripKernels& Sse2StripKernels();
// Only where NoiseKernelAvailable(NoiseKernel::avx2), (NoiseKernel::avx512).
const StripKernels& Avx2StripKernels();
const StripKernels& Avx512StripKernels();

const StripKernels& StripKernelsFor(NoiseKernel kernel);

}  // namespace plugin
