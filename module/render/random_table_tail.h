// The random table's buffer is longer than its drawn bytes when the filter
// area is narrower than 128 pixels, and the generator reads into that tail.
// Filling it from the drawn bytes, without any draw, makes a narrow area
// replay identically whatever the buffer held before.
#pragma once

#include <cstdint>

// bytes[filled + i] = bytes[i] for every i below size − filled, in order, so
// a tail longer than the drawn part repeats it. With nothing drawn the whole
// buffer becomes 0.
void ExtendRandomTable(std::uint8_t* bytes, std::int32_t filled, std::int64_t size);
