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
  // A level added to the top-left rows × columns samples, one run start per row.
  void (*addLevelRows8)(std::uint8_t* field, std::int32_t rows, std::int32_t columns, std::int32_t rowStride,
                        const LevelRuns& runs);
  void (*addLevelRowsFloat)(float* field, std::int32_t rows, std::int32_t columns, std::int32_t rowStride,
                            const LevelRuns& runs);
};

const StripKernels& Sse2StripKernels();
// Only where NoiseKernelAvailable(NoiseKernel::avx2).
const StripKernels& Avx2StripKernels();

const StripKernels& StripKernelsFor(NoiseKernel kernel);

}  // namespace plugin
