// The refinement and level passes compiled once per instruction set.
// The Avx2 ones may run only where BestNoiseKernel() is avx2.
#pragma once

#include <cstdint>

#include "refine.h"

void RefineField8Sse2(std::uint8_t* field, std::int32_t& currentRows, std::int32_t& currentColumns,
                      std::int32_t fullRows, std::int32_t fullColumns, std::int32_t rowStride,
                      const LevelRuns* beforeRows, const LevelRuns* duringColumns);
void RefineFieldFloatSse2(float* field, std::int32_t& currentRows, std::int32_t& currentColumns,
                          std::int32_t fullRows, std::int32_t fullColumns, std::int32_t rowStride,
                          const LevelRuns* beforeRows, const LevelRuns* duringColumns);
void AddLevelRows8Sse2(std::uint8_t* field, std::int32_t rows, std::int32_t columns, std::int32_t rowStride,
                       const LevelRuns& runs);
void AddLevelRowsFloatSse2(float* field, std::int32_t rows, std::int32_t columns, std::int32_t rowStride,
                           const LevelRuns& runs);

void RefineField8Avx2(std::uint8_t* field, std::int32_t& currentRows, std::int32_t& currentColumns,
                      std::int32_t fullRows, std::int32_t fullColumns, std::int32_t rowStride,
                      const LevelRuns* beforeRows, const LevelRuns* duringColumns);
void RefineFieldFloatAvx2(float* field, std::int32_t& currentRows, std::int32_t& currentColumns,
                          std::int32_t fullRows, std::int32_t fullColumns, std::int32_t rowStride,
                          const LevelRuns* beforeRows, const LevelRuns* duringColumns);
void AddLevelRows8Avx2(std::uint8_t* field, std::int32_t rows, std::int32_t columns, std::int32_t rowStride,
                       const LevelRuns& runs);
void AddLevelRowsFloatAvx2(float* field, std::int32_t rows, std::int32_t columns, std::int32_t rowStride,
                           const LevelRuns& runs);

// Adds a level to the top-left rows × columns samples, one run start per row.
void AddLevelRows8Using(NoiseKernel kernel, std::uint8_t* field, std::int32_t rows, std::int32_t columns,
                        std::int32_t rowStride, const LevelRuns& runs);
void AddLevelRowsFloatUsing(NoiseKernel kernel, float* field, std::int32_t rows, std::int32_t columns,
                            std::int32_t rowStride, const LevelRuns& runs);
