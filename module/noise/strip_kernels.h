// The refinement and level passes compiled once per instruction set.
// The Avx2 ones may run only where NoiseKernelAvailable(NoiseKernel::avx2).
#pragma once

#include <cstdint>

#include "refine.h"

std::int32_t RefineRows8Sse2(std::uint8_t* field, std::int32_t rows, std::int32_t columns, std::int32_t fullColumns,
                          std::int32_t rowStride, const LevelRuns* beforeRows);
std::int32_t RefineRowsFloatSse2(float* field, std::int32_t rows, std::int32_t columns, std::int32_t fullColumns,
                              std::int32_t rowStride, const LevelRuns* beforeRows);
std::int32_t RefineColumns8Sse2(std::uint8_t* field, std::int32_t rows, std::int32_t columns, std::int32_t fullRows,
                             std::int32_t fullColumns, std::int32_t rowStride, const LevelRuns* duringColumns,
                             const NewRowWork& work);
std::int32_t RefineColumnsFloatSse2(float* field, std::int32_t rows, std::int32_t columns, std::int32_t fullRows,
                                 std::int32_t fullColumns, std::int32_t rowStride, const LevelRuns* duringColumns,
                                 const NewRowWork& work);
void AddLevelRows8Sse2(std::uint8_t* field, std::int32_t rows, std::int32_t columns, std::int32_t rowStride,
                    const LevelRuns& runs);
void AddLevelRowsFloatSse2(float* field, std::int32_t rows, std::int32_t columns, std::int32_t rowStride,
                        const LevelRuns& runs);

std::int32_t RefineRows8Avx2(std::uint8_t* field, std::int32_t rows, std::int32_t columns, std::int32_t fullColumns,
                          std::int32_t rowStride, const LevelRuns* beforeRows);
std::int32_t RefineRowsFloatAvx2(float* field, std::int32_t rows, std::int32_t columns, std::int32_t fullColumns,
                              std::int32_t rowStride, const LevelRuns* beforeRows);
std::int32_t RefineColumns8Avx2(std::uint8_t* field, std::int32_t rows, std::int32_t columns, std::int32_t fullRows,
                             std::int32_t fullColumns, std::int32_t rowStride, const LevelRuns* duringColumns,
                             const NewRowWork& work);
std::int32_t RefineColumnsFloatAvx2(float* field, std::int32_t rows, std::int32_t columns, std::int32_t fullRows,
                                 std::int32_t fullColumns, std::int32_t rowStride, const LevelRuns* duringColumns,
                                 const NewRowWork& work);
void AddLevelRows8Avx2(std::uint8_t* field, std::int32_t rows, std::int32_t columns, std::int32_t rowStride,
                    const LevelRuns& runs);
void AddLevelRowsFloatAvx2(float* field, std::int32_t rows, std::int32_t columns, std::int32_t rowStride,
                        const LevelRuns& runs);

// Adds a level to the top-left rows × columns samples, one run start per row.
void AddLevelRows8Using(NoiseKernel kernel, std::uint8_t* field, std::int32_t rows, std::int32_t columns,
                        std::int32_t rowStride, const LevelRuns& runs);
void AddLevelRowsFloatUsing(NoiseKernel kernel, float* field, std::int32_t rows, std::int32_t columns,
                            std::int32_t rowStride, const LevelRuns& runs);
