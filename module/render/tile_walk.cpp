#include "tile_walk.h"

#include <algorithm>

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
  record->outputArea.left = record->filterArea.left;
  if (record->outputArea.bottom < record->filterArea.bottom) {
    record->outputArea.top = record->outputArea.bottom;
    ClampTile(globals);
    return true;
  }
  record->outputArea.top = record->filterArea.top;
  // Never past planeCount, which is an int16 itself.
  const std::int32_t plane = std::int32_t(record->outputPlaneFirst) + 1;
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
  record->outputArea = HostRect16{0, 0, 0, 0};
  record->inputPlaneFirst = 0;
  record->inputPlaneLast = 0;
  record->outputPlaneFirst = 0;
  record->outputPlaneLast = 0;
}
