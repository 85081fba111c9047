// Progress units. planeCount × width × height counts pixels; when that exceeds
// the int32 range, both values are counted in units of 2^shift pixels, with
// the count after each tile derived from the tile's position, so that done
// never decreases and meets the total exactly at the last tile. An empty or
// inverted area counts as 0 pixels.
#pragma once

#include <cstdint>

#include "../host/host_record.h"

// Pixels of the whole walk, in 64 bits.
std::int64_t ProgressPixels(const HostRecord& record);
// Smallest shift that brings pixels into the int32 range.
std::int32_t ProgressShift(std::int64_t pixels);
// The total reported with every tile.
std::int32_t ProgressTotal(const HostRecord& record);
// The count once the tile that the request fields describe is written.
std::int32_t ProgressAfterTile(const HostRecord& record);
