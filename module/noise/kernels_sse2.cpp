// The passes built for SSE2, which every 64-bit x86 processor runs.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "generator.h"
#include "level_shape.h"
#include "refine.h"
#include "scalar_ops.h"
#include "strip_kernels.h"
#include "vector_sse2.h"
#include "strip_passes.h"

std::int32_t RefineRows8Sse2(std::uint8_t* field, std::int32_t rows, std::int32_t columns, std::int32_t fullColumns,
                          std::int32_t rowStride, const LevelRuns* beforeRows) {
  return RowPass<Sse2Bytes>(field, rowStride, rows, columns, fullColumns, beforeRows);
}

std::int32_t RefineRowsFloatSse2(float* field, std::int32_t rows, std::int32_t columns, std::int32_t fullColumns,
                              std::int32_t rowStride, const LevelRuns* beforeRows) {
  return RowPass<Sse2Floats>(field, rowStride / 4, rows, columns, fullColumns, beforeRows);
}

std::int32_t RefineColumns8Sse2(std::uint8_t* field, std::int32_t rows, std::int32_t columns, std::int32_t fullRows,
                             std::int32_t fullColumns, std::int32_t rowStride, const LevelRuns* duringColumns,
                             const NewRowWork& work) {
  return ColumnPass<Sse2Bytes>(field, rowStride, rows, columns, fullRows, fullColumns, duringColumns, work);
}

std::int32_t RefineColumnsFloatSse2(float* field, std::int32_t rows, std::int32_t columns, std::int32_t fullRows,
                                 std::int32_t fullColumns, std::int32_t rowStride, const LevelRuns* duringColumns,
                                 const NewRowWork& work) {
  return ColumnPass<Sse2Floats>(field, rowStride / 4, rows, columns, fullRows, fullColumns, duringColumns, work);
}

void AddLevelRows8Sse2(std::uint8_t* field, std::int32_t rows, std::int32_t columns, std::int32_t rowStride,
                    const LevelRuns& runs) {
  AddLevelRows<Sse2Bytes>(field, rowStride, rows, columns, runs);
}

void AddLevelRowsFloatSse2(float* field, std::int32_t rows, std::int32_t columns, std::int32_t rowStride,
                        const LevelRuns& runs) {
  AddLevelRows<Sse2Floats>(field, rowStride / 4, rows, columns, runs);
}
