// The generator's steps for each sample type, so that the style drivers are
// written once; and the helpers both drivers share.
#pragma once

#include <cstdint>

#include "noise/generator.h"
#include "noise/refine.h"
#include "noise/strip_kernels.h"

namespace plugin {

// Declared without a body, so a driver written over it compiles only for the two sample types
// specialised below.
template <typename Sample>
struct SampleSteps;

// Holds no state: each call looks up the kernel table afresh and forwards to its 8-bit entry.
template <>
struct SampleSteps<std::uint8_t> {
  // Additive offsets, j >> level, are never negative, so the field can start at the bottom of the
  // range.
  static constexpr std::uint8_t kAdditiveStart = 0;
  // Centred offsets take both signs. At level 0 they run from −128 to 127, and a start of 128
  // turns that into exactly 0 to 255.
  static constexpr std::uint8_t kCentredStart = 128;
  static void Fill(std::uint8_t* field, std::int32_t rows, std::int32_t columns, std::int32_t rowStride,
                   std::uint8_t value) {
    FillField8(field, rows, columns, rowStride, value);
  }
  static std::uint8_t* At(std::uint8_t* field, std::int32_t row, std::int32_t column, std::int32_t rowStride) {
    return field + std::ptrdiff_t(row) * rowStride + column;
  }
  // Updates both counts through the references and adds no level. The separate row and column
  // steps below take counts by value, so there the caller must carry the answers on.
  static void Refine(NoiseKernel kernel, std::uint8_t* field, std::int32_t& rows, std::int32_t& columns,
                     std::int32_t fullRows, std::int32_t fullColumns, std::int32_t rowStride) {
    RefineField8Using(kernel, field, rows, columns, fullRows, fullColumns, rowStride, nullptr, nullptr);
  }
  // Answers the new column count, which the caller passes as columns to the column step that
  // follows. beforeRows may be null, and then no level is added.
  static std::int32_t RefineRows(NoiseKernel kernel, std::uint8_t* field, std::int32_t rows, std::int32_t columns,
                                 std::int32_t fullColumns, std::int32_t rowStride, const LevelRuns* beforeRows) {
    return StripKernelsFor(kernel).refineRows8(field, rows, columns, fullColumns, rowStride, beforeRows);
  }
  // The answer is the row count only. When work asks for the next row pass, the rows come back
  // wider than columns, and the caller has to account for that itself. fullColumns limits that
  // widening and also helps decide whether the rows are streamed.
  static std::int32_t RefineColumns(NoiseKernel kernel, std::uint8_t* field, std::int32_t rows, std::int32_t columns,
                                    std::int32_t fullRows, std::int32_t fullColumns, std::int32_t rowStride,
                                    const LevelRuns* duringColumns, const NewRowWork& work) {
    return StripKernelsFor(kernel).refineColumns8(field, rows, columns, fullRows, fullColumns, rowStride, duringColumns,
                                                  work);
  }
  // inner is always added, while outer may be null. inner needs a run start for each of the 2 ×
  // rows middle rows, outer one for each row of the final grid.
  static std::int32_t RefineLast(NoiseKernel kernel, std::uint8_t* field, std::int32_t rows, std::int32_t columns,
                                 std::int32_t fullRows, std::int32_t fullColumns, std::int32_t rowStride,
                                 const LevelRuns& inner, const LevelRuns* outer) {
    return StripKernelsFor(kernel).refineLast8(field, rows, columns, fullRows, fullColumns, rowStride, inner, outer);
  }
  // The run starts are already drawn, one per row, so this leaves the generator alone; AddRowNoise
  // draws as it goes.
  static void AddLevel(NoiseKernel kernel, std::uint8_t* field, std::int32_t rows, std::int32_t columns,
                       std::int32_t rowStride, const LevelRuns& runs) {
    StripKernelsFor(kernel).addLevelRows8(field, rows, columns, rowStride, runs);
  }
  // Takes no kernel, because it is the plain loop over the offset table. It advances the generator
  // by one draw per row.
  static void AddRowNoise(std::uint8_t* field, std::int32_t rows, std::int32_t columns, std::int32_t rowStride,
                          const std::uint8_t* randomTable, const OffsetTable& offsets, RandomDraw draw) {
    AddRowNoise8(field, rows, columns, rowStride, randomTable, offsets, draw);
  }
};

// Offers the same names and parameters as the 8-bit set, so a driver needs no branch on the type.
// Strides stay in bytes here too.
template <>
struct SampleSteps<float> {
  static constexpr float kAdditiveStart = 0.0f;
  // The middle start, as 128 is for bytes, leaving room for offsets of both signs.
  static constexpr float kCentredStart = 0.5f;
  static void Fill(float* field, std::int32_t rows, std::int32_t columns, std::int32_t rowStride, float value) {
    FillFieldFloat(field, rows, columns, rowStride, value);
  }
  static float* At(float* field, std::int32_t row, std::int32_t column, std::int32_t rowStride) {
    // The stride is turned from bytes into floats before the column is added: stride 1040, row 2,
    // column 3 gives 2 × 260 + 3 = 523 samples. A stride that is not a multiple of 4 would be cut
    // short.
    return field + std::ptrdiff_t(row) * (rowStride / 4) + column;
  }
  static void Refine(NoiseKernel kernel, float* field, std::int32_t& rows, std::int32_t& columns, std::int32_t fullRows,
                     std::int32_t fullColumns, std::int32_t rowStride) {
    RefineFieldFloatUsing(kernel, field, rows, columns, fullRows, fullColumns, rowStride, nullptr, nullptr);
  }
  static std::int32_t RefineRows(NoiseKernel kernel, float* field, std::int32_t rows, std::int32_t columns,
                                 std::int32_t fullColumns, std::int32_t rowStride, const LevelRuns* beforeRows) {
    return StripKernelsFor(kernel).refineRowsFloat(field, rows, columns, fullColumns, rowStride, beforeRows);
  }
  static std::int32_t RefineColumns(NoiseKernel kernel, float* field, std::int32_t rows, std::int32_t columns,
                                    std::int32_t fullRows, std::int32_t fullColumns, std::int32_t rowStride,
                                    const LevelRuns* duringColumns, const NewRowWork& work) {
    return StripKernelsFor(kernel).refineColumnsFloat(field, rows, columns, fullRows, fullColumns, rowStride,
                                                      duringColumns, work);
  }
  static std::int32_t RefineLast(NoiseKernel kernel, float* field, std::int32_t rows, std::int32_t columns,
                                 std::int32_t fullRows, std::int32_t fullColumns, std::int32_t rowStride,
                                 const LevelRuns& inner, const LevelRuns* outer) {
    return StripKernelsFor(kernel).refineLastFloat(field, rows, columns, fullRows, fullColumns, rowStride, inner,
                                                   outer);
  }
  static void AddLevel(NoiseKernel kernel, float* field, std::int32_t rows, std::int32_t columns,
                       std::int32_t rowStride, const LevelRuns& runs) {
    StripKernelsFor(kernel).addLevelRowsFloat(field, rows, columns, rowStride, runs);
  }
  static void AddRowNoise(float* field, std::int32_t rows, std::int32_t columns, std::int32_t rowStride,
                          const std::uint8_t* randomTable, const OffsetTable& offsets, RandomDraw draw) {
    AddRowNoiseFloat(field, rows, columns, rowStride, randomTable, offsets, draw);
  }
};

// The fast drivers fill only the coarse grid at the start: a refinement writes
// every sample of its new grid before anything reads it. Outside the current
// grid the field would still hold the start value, so a cancelled synthesis
// writes it there.
template <typename Sample>
void FillOutsideGrid(Sample* field, std::int32_t gridRows, std::int32_t gridColumns, std::int32_t rows,
                     std::int32_t columns, std::int32_t rowStride, Sample value) {
  using Steps = SampleSteps<Sample>;
  // The part right of the grid, only as tall as the grid. For a 16 × 16 grid in a 128 × 256 field
  // this is 16 rows of 240 samples.
  Steps::Fill(Steps::At(field, 0, gridColumns, rowStride), gridRows, columns - gridColumns, rowStride, value);
  // Everything below the grid at full width, 112 rows of 256 in the same example. The two parts do
  // not overlap and leave the grid untouched.
  Steps::Fill(Steps::At(field, gridRows, 0, rowStride), rows - gridRows, columns, rowStride, value);
}

// One draw per row, top row first, as the level would draw them.
inline void DrawRunStarts(std::uint16_t* starts, std::int32_t rows, RandomDraw draw) {
  // The same mask, order and number of draws as AddRowNoise uses for a level, so both ways pick
  // the same runs and leave the generator at the same point. starts needs room for rows entries,
  // and the 13-bit values fit its 16 bits.
  for (std::int32_t r = 0; r < rows; ++r) starts[r] = static_cast<std::uint16_t>(draw() & 0x1FFF);
}

}  // namespace plugin
