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

void RefineField8Sse2(std::uint8_t* field, std::int32_t& currentRows, std::int32_t& currentColumns,
                      std::int32_t fullRows, std::int32_t fullColumns, std::int32_t rowStride,
                      const LevelRuns* beforeRows, const LevelRuns* duringColumns) {
  RefineField<Sse2Bytes>(field, currentRows, currentColumns, fullRows, fullColumns, rowStride, beforeRows,
                         duringColumns);
}

void RefineFieldFloatSse2(float* field, std::int32_t& currentRows, std::int32_t& currentColumns,
                          std::int32_t fullRows, std::int32_t fullColumns, std::int32_t rowStride,
                          const LevelRuns* beforeRows, const LevelRuns* duringColumns) {
  RefineField<Sse2Floats>(field, currentRows, currentColumns, fullRows, fullColumns, rowStride / 4, beforeRows,
                          duringColumns);
}

void AddLevelRows8Sse2(std::uint8_t* field, std::int32_t rows, std::int32_t columns, std::int32_t rowStride,
                       const LevelRuns& runs) {
  AddLevelRows<Sse2Bytes>(field, rowStride, rows, columns, runs);
}

void AddLevelRowsFloatSse2(float* field, std::int32_t rows, std::int32_t columns, std::int32_t rowStride,
                           const LevelRuns& runs) {
  AddLevelRows<Sse2Floats>(field, rowStride / 4, rows, columns, runs);
}
