/*
 * Steps the host's tile request across the filter area and turns its position into a progress
 * count. The request fields in the host record are the walk's whole state: FirstTile sets them,
 * NextTile finds the next corner from the previous right and bottom edges, and ClampTile completes
 * the rectangle. The progress functions only read the record, so a tile's count has to be taken
 * before NextTile moves on.
 */
#include "render/tile_walk.h"

#include <algorithm>
#include <limits>

namespace plugin {

// Left and top must already be set. An area spanning 0 to 600 is cut at 0–256, 256–512 and
// 512–600.
void ClampTile(GlobalsHandle globals) {
  HostRecord* record = Record(globals);
  // Formed in 32 bits: the result is always one of the two int16 operands.
  record->outputArea.right = static_cast<std::int16_t>(
      std::min(std::int32_t(record->outputArea.left) + kTileExtent, std::int32_t(record->filterArea.right)));
  record->outputArea.bottom = static_cast<std::int16_t>(
      std::min(std::int32_t(record->outputArea.top) + kTileExtent, std::int32_t(record->filterArea.bottom)));
}

void FirstTile(GlobalsHandle globals) {
  HostRecord* record = Record(globals);
  record->inputArea = HostRect16{0, 0, 0, 0};
  record->inputPlaneFirst = 0;
  record->inputPlaneLast = 0;
  record->outputArea.top = record->filterArea.top;
  record->outputArea.left = record->filterArea.left;
  ClampTile(globals);
  record->outputPlaneFirst = 0;
  record->outputPlaneLast = 0;
}

bool NextTile(GlobalsHandle globals) {
  HostRecord* record = Record(globals);
  if (record->outputArea.right < record->filterArea.right) {
    record->outputArea.left = record->outputArea.right;
    ClampTile(globals);
    return true;
  }
  // Left goes back before the band test because a new band and a new plane both start there.
  record->outputArea.left = record->filterArea.left;
  if (record->outputArea.bottom < record->filterArea.bottom) {
    record->outputArea.top = record->outputArea.bottom;
    ClampTile(globals);
    return true;
  }
  record->outputArea.top = record->filterArea.top;
  // Never past planeCount, which is an int16 itself.
  const std::int32_t plane = std::int32_t(record->outputPlaneFirst) + 1;
  // Stored before the test, so a false return leaves the plane one past the last tile's, with left
  // and top rewound but right and bottom unchanged.
  record->outputPlaneFirst = static_cast<std::int16_t>(plane);
  record->outputPlaneLast = record->outputPlaneFirst;
  if (plane < record->planeCount) {
    ClampTile(globals);
    return true;
  }
  return false;
}

void ClearTileRequest(GlobalsHandle globals) {
  HostRecord* record = Record(globals);
  record->inputArea = HostRect16{0, 0, 0, 0};
  // With zero rows and columns, PlaceDeliveredTile refuses the tile.
  record->outputArea = HostRect16{0, 0, 0, 0};
  record->inputPlaneFirst = 0;
  record->inputPlaneLast = 0;
  record->outputPlaneFirst = 0;
  record->outputPlaneLast = 0;
}

namespace {

struct WalkExtent {
  std::int64_t planes;
  std::int64_t width;
  std::int64_t height;
};

// The walk always visits plane 0, so a plane count below 1 counts as one plane.
WalkExtent Extent(const HostRecord& record) {
  WalkExtent e;
  e.planes = std::max<std::int64_t>(record.planeCount, 1);
  e.width = std::max<std::int64_t>(std::int64_t(record.filterArea.right) - record.filterArea.left, 0);
  e.height = std::max<std::int64_t>(std::int64_t(record.filterArea.bottom) - record.filterArea.top, 0);
  return e;
}

}  // namespace

std::int64_t ProgressPixels(const HostRecord& record) {
  const WalkExtent e = Extent(record);
  return e.planes * e.width * e.height;
}

// 3 planes of 30000 × 30000 make 2700000000 pixels, above 2147483647, so the shift is 1 and the
// total 1350000000.
std::int32_t ProgressShift(std::int64_t pixels) {
  std::int32_t shift = 0;
  while ((pixels >> shift) > std::numeric_limits<std::int32_t>::max()) ++shift;
  return shift;
}

std::int32_t ProgressTotal(const HostRecord& record) {
  const std::int64_t pixels = ProgressPixels(record);
  return static_cast<std::int32_t>(pixels >> ProgressShift(pixels));
}

// One 600 × 300 plane counts 65536, 131072, 153600, then 164864, 176128, 180000.
std::int32_t ProgressAfterTile(const HostRecord& record) {
  const WalkExtent e = Extent(record);
  const std::int64_t pixels = e.planes * e.width * e.height;
  if (pixels == 0) return 0;
  const HostRect16& tile = record.outputArea;
  const HostRect16& area = record.filterArea;
  // Whole planes before this one, whole bands above this tile, then this band
  // up to the tile's right edge.
  const std::int64_t done = std::int64_t(record.outputPlaneFirst) * e.width * e.height +
                            (std::int64_t(tile.top) - area.top) * e.width +
                            (std::int64_t(tile.bottom) - tile.top) * (std::int64_t(tile.right) - area.left);
  // The shift is taken from the whole walk's pixels, not from done, to keep the units of
  // ProgressTotal.
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(done, 0, pixels) >> ProgressShift(pixels));
}

}  // namespace plugin
