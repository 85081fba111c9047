// Field refinement: every current row as a line, then every new column.
#include "refine.h"
#include "strip_kernels.h"

void RefineField8Using(NoiseKernel kernel, std::uint8_t* field, std::int32_t& currentRows,
                       std::int32_t& currentColumns, std::int32_t fullRows, std::int32_t fullColumns,
                       std::int32_t rowStride, const LevelRuns* beforeRows, const LevelRuns* duringColumns) {
  if (kernel == NoiseKernel::avx2)
    RefineField8Avx2(field, currentRows, currentColumns, fullRows, fullColumns, rowStride, beforeRows,
                     duringColumns);
  else
    RefineField8Sse2(field, currentRows, currentColumns, fullRows, fullColumns, rowStride, beforeRows,
                     duringColumns);
}

void RefineFieldFloatUsing(NoiseKernel kernel, float* field, std::int32_t& currentRows, std::int32_t& currentColumns,
                           std::int32_t fullRows, std::int32_t fullColumns, std::int32_t rowStride,
                           const LevelRuns* beforeRows, const LevelRuns* duringColumns) {
  if (kernel == NoiseKernel::avx2)
    RefineFieldFloatAvx2(field, currentRows, currentColumns, fullRows, fullColumns, rowStride, beforeRows,
                         duringColumns);
  else
    RefineFieldFloatSse2(field, currentRows, currentColumns, fullRows, fullColumns, rowStride, beforeRows,
                         duringColumns);
}

void RefineField8(std::uint8_t* field, std::int32_t& currentRows, std::int32_t& currentColumns, std::int32_t fullRows,
                  std::int32_t fullColumns, std::int32_t rowStride) {
  RefineField8Using(BestNoiseKernel(), field, currentRows, currentColumns, fullRows, fullColumns, rowStride, nullptr,
                    nullptr);
}

void RefineFieldFloat(float* field, std::int32_t& currentRows, std::int32_t& currentColumns, std::int32_t fullRows,
                      std::int32_t fullColumns, std::int32_t rowStride) {
  RefineFieldFloatUsing(BestNoiseKernel(), field, currentRows, currentColumns, fullRows, fullColumns, rowStride,
                        nullptr, nullptr);
}

void AddLevelRows8Using(NoiseKernel kernel, std::uint8_t* field, std::int32_t rows, std::int32_t columns,
                        std::int32_t rowStride, const LevelRuns& runs) {
  if (kernel == NoiseKernel::avx2)
    AddLevelRows8Avx2(field, rows, columns, rowStride, runs);
  else
    AddLevelRows8Sse2(field, rows, columns, rowStride, runs);
}

void AddLevelRowsFloatUsing(NoiseKernel kernel, float* field, std::int32_t rows, std::int32_t columns,
                            std::int32_t rowStride, const LevelRuns& runs) {
  if (kernel == NoiseKernel::avx2)
    AddLevelRowsFloatAvx2(field, rows, columns, rowStride, runs);
  else
    AddLevelRowsFloatSse2(field, rows, columns, rowStride, runs);
}
