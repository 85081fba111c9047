// Field refinement: every current row as a line, then every new column,
// through the passes of the chosen instruction set.
#include "refine.h"
#include "strip_kernels.h"

std::int32_t RefineRows8Using(NoiseKernel kernel, std::uint8_t* field, std::int32_t rows, std::int32_t columns,
                              std::int32_t fullColumns, std::int32_t rowStride, const LevelRuns* beforeRows) {
  return kernel == NoiseKernel::avx2 ? RefineRows8Avx2(field, rows, columns, fullColumns, rowStride, beforeRows)
                                     : RefineRows8Sse2(field, rows, columns, fullColumns, rowStride, beforeRows);
}

std::int32_t RefineRowsFloatUsing(NoiseKernel kernel, float* field, std::int32_t rows, std::int32_t columns,
                                  std::int32_t fullColumns, std::int32_t rowStride, const LevelRuns* beforeRows) {
  return kernel == NoiseKernel::avx2 ? RefineRowsFloatAvx2(field, rows, columns, fullColumns, rowStride, beforeRows)
                                     : RefineRowsFloatSse2(field, rows, columns, fullColumns, rowStride, beforeRows);
}

std::int32_t RefineColumns8Using(NoiseKernel kernel, std::uint8_t* field, std::int32_t rows, std::int32_t columns,
                                 std::int32_t fullRows, std::int32_t fullColumns, std::int32_t rowStride,
                                 const LevelRuns* duringColumns, const NewRowWork& work) {
  return kernel == NoiseKernel::avx2
             ? RefineColumns8Avx2(field, rows, columns, fullRows, fullColumns, rowStride, duringColumns, work)
             : RefineColumns8Sse2(field, rows, columns, fullRows, fullColumns, rowStride, duringColumns, work);
}

std::int32_t RefineColumnsFloatUsing(NoiseKernel kernel, float* field, std::int32_t rows, std::int32_t columns,
                                     std::int32_t fullRows, std::int32_t fullColumns, std::int32_t rowStride,
                                     const LevelRuns* duringColumns, const NewRowWork& work) {
  return kernel == NoiseKernel::avx2
             ? RefineColumnsFloatAvx2(field, rows, columns, fullRows, fullColumns, rowStride, duringColumns, work)
             : RefineColumnsFloatSse2(field, rows, columns, fullRows, fullColumns, rowStride, duringColumns, work);
}

void RefineField8Using(NoiseKernel kernel, std::uint8_t* field, std::int32_t& currentRows,
                       std::int32_t& currentColumns, std::int32_t fullRows, std::int32_t fullColumns,
                       std::int32_t rowStride, const LevelRuns* beforeRows, const LevelRuns* duringColumns) {
  const std::int32_t columns =
      RefineRows8Using(kernel, field, currentRows, currentColumns, fullColumns, rowStride, beforeRows);
  currentRows = RefineColumns8Using(kernel, field, currentRows, columns, fullRows, fullColumns, rowStride,
                                    duringColumns, NewRowWork{});
  currentColumns = columns;
}

void RefineFieldFloatUsing(NoiseKernel kernel, float* field, std::int32_t& currentRows, std::int32_t& currentColumns,
                           std::int32_t fullRows, std::int32_t fullColumns, std::int32_t rowStride,
                           const LevelRuns* beforeRows, const LevelRuns* duringColumns) {
  const std::int32_t columns =
      RefineRowsFloatUsing(kernel, field, currentRows, currentColumns, fullColumns, rowStride, beforeRows);
  currentRows = RefineColumnsFloatUsing(kernel, field, currentRows, columns, fullRows, fullColumns, rowStride,
                                        duringColumns, NewRowWork{});
  currentColumns = columns;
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
