#include <cstddef>

#include "../host/host_services.h"
#include "color_table.h"
#include "render.h"
#include "row_ops.h"
#include "sample_scale.h"

namespace {

// The delivered tile and where it lies in the noise field, read once per tile.
struct TilePlacement {
  std::int32_t rows;
  std::int32_t columns;
  std::int32_t plane;
  std::uint8_t* destination;
  std::int32_t destinationStride;
  std::ptrdiff_t fieldOffset;  // bytes from the field's first sample
  std::int32_t fieldStride;
  BufferId field;
  BufferId colorTable;
  bool colorPlane;  // 8 bits per sample, mapped through the colour table
};

// False when there is nothing to write: an empty tile, no field, or a tile
// outside the filter area (whose field samples do not exist).
bool PlaceDeliveredTile(GlobalsHandle globals, std::int32_t bytesPerSample, TilePlacement& tile) {
  const HostRecord& record = *Record(globals);
  const FilterGlobals& state = *Globals(globals);
  tile.rows = std::int32_t(record.outputArea.bottom) - record.outputArea.top;
  tile.columns = std::int32_t(record.outputArea.right) - record.outputArea.left;
  tile.plane = record.outputPlaneFirst;
  const std::int32_t rowOffset = std::int32_t(record.outputArea.top) - record.filterArea.top;
  const std::int32_t columnOffset = std::int32_t(record.outputArea.left) - record.filterArea.left;
  const std::int32_t height = std::int32_t(record.filterArea.bottom) - record.filterArea.top;
  const std::int32_t width = std::int32_t(record.filterArea.right) - record.filterArea.left;
  if (tile.rows <= 0 || tile.columns <= 0 || state.noiseFieldBuffer == 0) return false;
  if (rowOffset < 0 || columnOffset < 0 || rowOffset + tile.rows > height || columnOffset + tile.columns > width)
    return false;
  tile.destination = static_cast<std::uint8_t*>(record.outputPixels);
  tile.destinationStride = record.outputRowStride;
  tile.fieldStride = state.noiseRowStride;
  // 64-bit offsets: no area can wrap them. At 32 bits the row part is counted
  // in float samples; at 8 and 16 bits the field holds one byte per sample.
  tile.fieldOffset = bytesPerSample == 4 ? (std::ptrdiff_t(rowOffset) * (tile.fieldStride / 4) + columnOffset) * 4
                                         : std::ptrdiff_t(rowOffset) * tile.fieldStride + columnOffset;
  tile.field = state.noiseFieldBuffer;
  tile.colorTable = state.colorTableBuffer;
  tile.colorPlane =
      bytesPerSample == 1 && tile.plane >= 0 && tile.plane < state.colorPlaneCount && tile.plane < kColorTablePlanes;
  return true;
}

bool IsLabChromaPlane(std::int32_t plane) { return plane == 1 || plane == 2; }

void WritePlain8(GlobalsHandle globals, const TilePlacement& t, const std::uint8_t* source) {
  if (t.colorPlane) {
    const auto* table = static_cast<const std::uint8_t*>(LockBuffer(globals, t.colorTable));
    const std::uint8_t* planeTable = table + t.plane * kColorTableEntries;
    if (IsBlendTable(planeTable))
      BlendRows8(source, t.destination, t.rows, t.columns, t.fieldStride, t.destinationStride, planeTable[0],
                 planeTable[kColorTableEntries - 1]);
    else
      MapRows8(source, t.destination, t.rows, t.columns, t.fieldStride, t.destinationStride, planeTable);
    UnlockBuffer(globals, t.colorTable);
  } else {
    CopyRows(source, t.destination, t.rows, t.columns, t.fieldStride, t.destinationStride);
  }
}

void WriteDifference8(GlobalsHandle globals, const TilePlacement& t, const std::uint8_t* source) {
  if (t.colorPlane) {
    const auto* table = static_cast<const std::uint8_t*>(LockBuffer(globals, t.colorTable));
    const std::uint8_t* planeTable = table + t.plane * kColorTableEntries;
    if (IsBlendTable(planeTable))
      DifferenceBlendRows8(source, t.destination, t.rows, t.columns, t.fieldStride, t.destinationStride, planeTable[0],
                           planeTable[kColorTableEntries - 1]);
    else
      MapDifferenceRows8(source, t.destination, t.rows, t.columns, t.fieldStride, t.destinationStride, planeTable);
    UnlockBuffer(globals, t.colorTable);
  } else {
    DifferenceRows8(source, t.destination, t.rows, t.columns, t.fieldStride, t.destinationStride);
  }
}

}  // namespace

void WritePlainTile(GlobalsHandle globals) {
  const HostRecord& record = *Record(globals);
  const std::int32_t bits = record.bitsPerSample;
  if (!IsSupportedDepth(bits)) return;
  TilePlacement t;
  if (!PlaceDeliveredTile(globals, bits >> 3, t)) return;
  const auto mode = static_cast<ColorMode>(record.colorMode);
  const auto* field = static_cast<const std::uint8_t*>(LockBuffer(globals, t.field));
  const std::uint8_t* source = field + t.fieldOffset;
  switch (static_cast<Depth>(bits)) {
    case Depth::bits8:
      WritePlain8(globals, t, source);
      break;
    case Depth::bits16:
      if ((mode == ColorMode::lab || mode == ColorMode::lab16) && IsLabChromaPlane(t.plane))
        FillRows16(t.destination, kNeutral16, t.rows, t.columns, t.destinationStride);
      else
        WidenRows16(source, t.destination, t.rows, t.columns, t.fieldStride, t.destinationStride);
      break;
    case Depth::bits32:
      if (mode == ColorMode::lab && IsLabChromaPlane(t.plane))
        FillRowsFloat(t.destination, kNeutralFloat, t.rows, t.columns, t.destinationStride);
      else
        CopyRows(source, t.destination, t.rows, 4 * t.columns, t.fieldStride, t.destinationStride);
      break;
  }
  UnlockBuffer(globals, t.field);
}

void WriteDifferenceTile(GlobalsHandle globals) {
  const HostRecord& record = *Record(globals);
  const std::int32_t bits = record.bitsPerSample;
  if (!IsSupportedDepth(bits)) return;
  TilePlacement t;
  if (!PlaceDeliveredTile(globals, bits >> 3, t)) return;
  const auto* field = static_cast<const std::uint8_t*>(LockBuffer(globals, t.field));
  const std::uint8_t* source = field + t.fieldOffset;
  switch (static_cast<Depth>(bits)) {
    case Depth::bits8:
      WriteDifference8(globals, t, source);
      break;
    case Depth::bits16:
      DifferenceRows16(source, t.destination, t.rows, t.columns, t.fieldStride, t.destinationStride);
      break;
    case Depth::bits32:
      DifferenceRowsFloat(source, t.destination, t.rows, t.columns, t.fieldStride, t.destinationStride);
      break;
  }
  UnlockBuffer(globals, t.field);
}
