// The tile conversation: one plane per request, 256 × 256 tiles cut from the
// filter area's top-left corner, left to right, top to bottom, plane by plane.
#pragma once

#include <cstdint>

#include "../host/filter_globals.h"

constexpr std::int32_t kTileExtent = 256;

// Sets outputArea.right and .bottom from .left and .top.
void ClampTile(GlobalsHandle globals);
// Requests the top-left tile of plane 0.
void FirstTile(GlobalsHandle globals);
// Moves the request on; false when the tile just written was the last one.
bool NextTile(GlobalsHandle globals);
// Clears every request field: the module needs no further tile.
void ClearTileRequest(GlobalsHandle globals);
