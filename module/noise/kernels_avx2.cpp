// The passes built for AVX2 (without FMA: nothing may fuse a multiply and an
// add). Only this file is compiled for AVX2, and only its own functions.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <immintrin.h>

#include "generator.h"
#include "level_shape.h"
#include "refine.h"
#include "scalar_ops.h"
#include "strip_kernels.h"
// Everything included before this point keeps the baseline target.
#pragma GCC push_options
#pragma GCC target("avx2")
#include "vector_avx2.h"
#include "strip_passes.h"

std::int32_t RefineRows8Avx2(std::uint8_t* field, std::int32_t rows, std::int32_t columns, std::int32_t fullColumns,
                          std::int32_t rowStride, const LevelRuns* beforeRows) {
  return RowPass<Avx2Bytes>(field, rowStride, rows, columns, fullColumns, beforeRows);
}

std::int32_t RefineRowsFloatAvx2(float* field, std::int32_t rows, std::int32_t columns, std::int32_t fullColumns,
                              std::int32_t rowStride, const LevelRuns* beforeRows) {
  return RowPass<Avx2Floats>(field, rowStride / 4, rows, columns, fullColumns, beforeRows);
}

std::int32_t RefineColumns8Avx2(std::uint8_t* field, std::int32_t rows, std::int32_t columns, std::int32_t fullRows,
                             std::int32_t fullColumns, std::int32_t rowStride, const LevelRuns* duringColumns,
                             const NewRowWork& work) {
  return ColumnPass<Avx2Bytes>(field, rowStride, rows, columns, fullRows, fullColumns, duringColumns, work);
}

std::int32_t RefineColumnsFloatAvx2(float* field, std::int32_t rows, std::int32_t columns, std::int32_t fullRows,
                                 std::int32_t fullColumns, std::int32_t rowStride, const LevelRuns* duringColumns,
                                 const NewRowWork& work) {
  return ColumnPass<Avx2Floats>(field, rowStride / 4, rows, columns, fullRows, fullColumns, duringColumns, work);
}

void AddLevelRows8Avx2(std::uint8_t* field, std::int32_t rows, std::int32_t columns, std::int32_t rowStride,
                    const LevelRuns& runs) {
  AddLevelRows<Avx2Bytes>(field, rowStride, rows, columns, runs);
}

void AddLevelRowsFloatAvx2(float* field, std::int32_t rows, std::int32_t columns, std::int32_t rowStride,
                        const LevelRuns& runs) {
  AddLevelRows<Avx2Floats>(field, rowStride / 4, rows, columns, runs);
}

#pragma GCC pop_options
