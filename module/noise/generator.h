// The octave noise generator's own steps: grid counts, offset tables, level
// addition, fills and the two style drivers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "noise/noise.h"

namespace plugin {

// A level's offsetTable: entry j is what a random byte j adds.
using OffsetTable = std::array<std::int16_t, 256>;

// Most rows whose run starts a driver draws ahead into its local array; taller
// grids add their levels in a pass of their own.
constexpr std::int32_t kMaxRunRows = 32768;

// Fields of at least this many bytes run their last two column passes as one
// (the middle grid never goes to memory); smaller ones stay in the caches
// anyway, where the separate passes are as fast.
constexpr std::size_t kFuseLastBytes = std::size_t(2) << 20;
constexpr bool FusesLastPasses(std::int32_t rows, std::int32_t columns, std::size_t sampleBytes) {
  return std::size_t(rows) * std::size_t(columns) * sampleBytes >= kFuseLastBytes;
}

// The coarse count of a full count (at least 128): rounded-up quotient by 128.
constexpr std::int32_t CoarseCount(std::int32_t fullCount) { return (fullCount + 127) / 128; }
// The count after one refinement.
constexpr std::int32_t RefinedCount(std::int32_t count, std::int32_t fullCount) {
  return 2 * count < fullCount ? 2 * count : fullCount;
}

OffsetTable BuildOffsetTable(NoiseStyle style, std::int32_t level);

// Adds one level to the top-left rowCount × columnCount samples, drawing one
// run start per row, top row first.
void AddRowNoise8(std::uint8_t* field, std::int32_t rowCount, std::int32_t columnCount, std::int32_t rowStride,
                  const std::uint8_t* randomTable, const OffsetTable& offsetTable, RandomDraw draw);
void AddRowNoiseFloat(float* field, std::int32_t rowCount, std::int32_t columnCount, std::int32_t rowStride,
                      const std::uint8_t* randomTable, const OffsetTable& offsetTable, RandomDraw draw);

// Sets the first columns samples of each of rows rows; the padding is left alone.
void FillField8(std::uint8_t* field, std::int32_t rows, std::int32_t columns, std::int32_t rowStride,
                std::uint8_t value);
void FillFieldFloat(float* field, std::int32_t rows, std::int32_t columns, std::int32_t rowStride, float value);

// The poll used when the caller gives none.
std::uint8_t NeverAbort();

// The style drivers: 0 complete, 1 cancelled. The poll is never null.
// They give what the plain drivers below give, sample for sample and draw for
// draw, but fill only the coarse grid at the start, add each level while a
// pass makes its rows, and run the next row pass inside the column pass (the
// poll is asked just before that column pass). Grids taller than kMaxRunRows
// go to the plain drivers.
std::int32_t SynthesizeAdditive8(NoiseKernel kernel, std::uint8_t* field, std::int32_t rows, std::int32_t columns,
                                 std::int32_t rowStride, const std::uint8_t* randomTable, AbortPoll poll,
                                 RandomDraw draw);
std::int32_t SynthesizeAdditiveFloat(NoiseKernel kernel, float* field, std::int32_t rows, std::int32_t columns,
                                     std::int32_t rowStride, const std::uint8_t* randomTable, AbortPoll poll,
                                     RandomDraw draw);
std::int32_t SynthesizeCentred8(NoiseKernel kernel, std::uint8_t* field, std::int32_t rows, std::int32_t columns,
                                std::int32_t rowStride, const std::uint8_t* randomTable, AbortPoll poll,
                                RandomDraw draw);
std::int32_t SynthesizeCentredFloat(NoiseKernel kernel, float* field, std::int32_t rows, std::int32_t columns,
                                    std::int32_t rowStride, const std::uint8_t* randomTable, AbortPoll poll,
                                    RandomDraw draw);

// The style drivers step by step: fill the field, then for each level the
// poll, the level's own pass and the refinement, in the generator's order.
std::int32_t SynthesizeAdditivePlain8(NoiseKernel kernel, std::uint8_t* field, std::int32_t rows, std::int32_t columns,
                                      std::int32_t rowStride, const std::uint8_t* randomTable, AbortPoll poll,
                                      RandomDraw draw);
std::int32_t SynthesizeAdditivePlainFloat(NoiseKernel kernel, float* field, std::int32_t rows, std::int32_t columns,
                                          std::int32_t rowStride, const std::uint8_t* randomTable, AbortPoll poll,
                                          RandomDraw draw);
std::int32_t SynthesizeCentredPlain8(NoiseKernel kernel, std::uint8_t* field, std::int32_t rows, std::int32_t columns,
                                     std::int32_t rowStride, const std::uint8_t* randomTable, AbortPoll poll,
                                     RandomDraw draw);
std::int32_t SynthesizeCentredPlainFloat(NoiseKernel kernel, float* field, std::int32_t rows, std::int32_t columns,
                                         std::int32_t rowStride, const std::uint8_t* randomTable, AbortPoll poll,
                                         RandomDraw draw);

}  // namespace plugin
