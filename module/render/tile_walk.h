// The tile conversation: one plane per request, 256 × 256 tiles cut from the
// filter area's top-left corner, left to right, top to bottom, plane by plane;
// and the progress reported after each tile.
#pragma once

#include <cstdint>

#include "host_abi/filter_globals.h"
#include "host_abi/host_record.h"

namespace plugin {

constexpr std::int32_t kTileExtent = 256;

// Sets outputArea.right and .bottom from .left and .top.
void ClampTile(GlobalsHandle globals);
// Requests the top-left tile of plane 0.
void FirstTile(GlobalsHandle globals);
// Moves the request on; false when the tile just written was the last one.
bool NextTile(GlobalsHandle globals);
// Clears every request field: the module needs no further tile.
void ClearTileRequest(GlobalsHandle globals);

// Progress units. planeCount × width × height counts pixels; when that exceeds
// the int32 range, both values are counted in units of 2^shift pixels, with
// the count after each tile derived from the tile's position, so that done
// never decreases and meets the total exactly at the last tile. An empty or
// inverted area counts as 0 pixels.

// Pixels of the whole walk, in 64 bits.
std::int64_t ProgressPixels(const HostRecord& record);
// Smallest shift that brings pixels into the int32 range.
std::int32_t ProgressShift(std::int64_t pixels);
// The total reported with every tile.
std::int32_t ProgressTotal(const HostRecord& record);
// The count once the tile that the request fields describe is written.
std::int32_t ProgressAfterTile(const HostRecord& record);

}  // namespace plugin
