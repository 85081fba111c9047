// The tile writers: each writes one delivered output tile from the noise
// field, through the row operations below.
#pragma once

#include <cstdint>

#include "host_abi/filter_globals.h"

namespace plugin {

// Writes the tile the request fields describe; a tile outside the filter area,
// an empty one or one without a field is left as it is.
using TileWriter = void (*)(GlobalsHandle globals);
void WritePlainTile(GlobalsHandle globals);
void WriteDifferenceTile(GlobalsHandle globals);

// Row operations: straight loops over rows × samples.
// Counts and strides are signed 32-bit; strides are in bytes. A row or sample
// count of 0 or less writes nothing. Destination rows of 16-bit and float
// samples step by whole samples (the stride divided by the sample size,
// rounded down). Neither source nor destination needs to be aligned.

// d = s, bytesPerRow bytes per row.
void CopyRows(const std::uint8_t* source, std::uint8_t* destination, std::int32_t rows, std::int32_t bytesPerRow,
              std::int32_t sourceStride, std::int32_t destinationStride);
// d = planeTable[s].
void MapRows8(const std::uint8_t* source, std::uint8_t* destination, std::int32_t rows, std::int32_t columns,
              std::int32_t sourceStride, std::int32_t destinationStride, const std::uint8_t* planeTable);
// d = |s − d|.
void DifferenceRows8(const std::uint8_t* source, std::uint8_t* destination, std::int32_t rows, std::int32_t columns,
                     std::int32_t sourceStride, std::int32_t destinationStride);
// d = |planeTable[s] − d|.
void MapDifferenceRows8(const std::uint8_t* source, std::uint8_t* destination, std::int32_t rows, std::int32_t columns,
                        std::int32_t sourceStride, std::int32_t destinationStride, const std::uint8_t* planeTable);
// 16-bit destination samples: d = Widen8To16(s).
void WidenRows16(const std::uint8_t* source, std::uint8_t* destination, std::int32_t rows, std::int32_t columns,
                 std::int32_t sourceStride, std::int32_t destinationStride);
// 16-bit destination samples: d = |Widen8To16(s) − d|.
void DifferenceRows16(const std::uint8_t* source, std::uint8_t* destination, std::int32_t rows, std::int32_t columns,
                      std::int32_t sourceStride, std::int32_t destinationStride);
// 16-bit destination samples: d = value.
void FillRows16(std::uint8_t* destination, std::uint16_t value, std::int32_t rows, std::int32_t columns,
                std::int32_t destinationStride);
// Float destination samples: d = value, bit for bit.
void FillRowsFloat(std::uint8_t* destination, float value, std::int32_t rows, std::int32_t columns,
                   std::int32_t destinationStride);
// Float source and destination samples: d = |d − s| in single precision.
void DifferenceRowsFloat(const std::uint8_t* source, std::uint8_t* destination, std::int32_t rows, std::int32_t columns,
                         std::int32_t sourceStride, std::int32_t destinationStride);

// The colour table's blend computed rather than looked up, for a plane table
// that holds exactly the blend of its two ends (see IsBlendTable):
// d = ColorTableEntry(s, background, foreground).
void BlendRows8(const std::uint8_t* source, std::uint8_t* destination, std::int32_t rows, std::int32_t columns,
                std::int32_t sourceStride, std::int32_t destinationStride, std::uint8_t background,
                std::uint8_t foreground);
// d = |ColorTableEntry(s, background, foreground) − d|.
void DifferenceBlendRows8(const std::uint8_t* source, std::uint8_t* destination, std::int32_t rows,
                          std::int32_t columns, std::int32_t sourceStride, std::int32_t destinationStride,
                          std::uint8_t background, std::uint8_t foreground);

}  // namespace plugin
