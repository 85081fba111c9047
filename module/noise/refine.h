// Wrap-around 2x refinement: doubles the current top-left grid of a field in
// place, in both directions, every row and column treated as a closed loop.
#pragma once

#include <cstdint>

#include "noise/midpoint.h"
#include "noise/noise.h"

namespace plugin {

// Lines: start, old count n, full count F, step in samples. Answer the new count.
std::int32_t RefineLine8(std::uint8_t* line, std::int32_t n, std::int32_t fullCount, std::int32_t step);
std::int32_t RefineLineFloat(float* line, std::int32_t n, std::int32_t fullCount, std::int32_t step);

// The old sample at index modulo n.
std::uint8_t WrappedSample8(const std::uint8_t* line, std::int32_t n, std::int32_t index, std::int32_t step);
float WrappedSampleFloat(const float* line, std::int32_t n, std::int32_t index, std::int32_t step);

// Moves the kept samples s[1..h−1] to the even positions, back to front.
void SpreadToEven8(std::uint8_t* line, std::int32_t kept, std::int32_t step);
void SpreadToEvenFloat(float* line, std::int32_t kept, std::int32_t step);

// Writes the interior odd positions 3, 5, …, 2h − 5 of a spread line.
void FillInterior8(std::uint8_t* line, std::int32_t kept, std::int32_t step);
void FillInteriorFloat(float* line, std::int32_t kept, std::int32_t step);

// Whole field: all current rows, then all new columns; updates both counts.
// rowStride in bytes.
void RefineField8(std::uint8_t* field, std::int32_t& currentRows, std::int32_t& currentColumns, std::int32_t fullRows,
                  std::int32_t fullColumns, std::int32_t rowStride);
void RefineFieldFloat(float* field, std::int32_t& currentRows, std::int32_t& currentColumns, std::int32_t fullRows,
                      std::int32_t fullColumns, std::int32_t rowStride);

// One level of noise to add to the rows of a grid: one run start (0..8191)
// per row, the rows' offsets read from the random table from there on.
struct LevelRuns {
  const std::uint8_t* randomTable;
  const std::uint16_t* runStarts;
  NoiseStyle style;
  std::int32_t level;
};

// What a column pass does to each new row after making it (and adding its
// level): the next refinement's row pass (nextRowPass). The new rows then
// hold min(2 × columns, fullColumns) samples.
struct NewRowWork {
  bool nextRowPass = false;
};

// Field refinement with an explicit kind of vector instructions, optionally
// adding a level to each current row just before it is refined
// (beforeRows: one start per current row) and to each new row as the column
// pass makes it (duringColumns: one start per new row). The result is that of
// adding the level in its own pass, in the same order.
void RefineField8Using(NoiseKernel kernel, std::uint8_t* field, std::int32_t& currentRows, std::int32_t& currentColumns,
                       std::int32_t fullRows, std::int32_t fullColumns, std::int32_t rowStride,
                       const LevelRuns* beforeRows, const LevelRuns* duringColumns);
void RefineFieldFloatUsing(NoiseKernel kernel, float* field, std::int32_t& currentRows, std::int32_t& currentColumns,
                           std::int32_t fullRows, std::int32_t fullColumns, std::int32_t rowStride,
                           const LevelRuns* beforeRows, const LevelRuns* duringColumns);

}  // namespace plugin
