// A document's planar rows into the interleaved rows files hold, in one pass
// over the planes (a pass per plane costs most of a large uncompressed write).
#pragma once

#include <cstdint>

namespace orvel {

// How the samples of a file row are written.
struct RowCoding {
  std::int32_t bytes = 1;           // per sample: 1, 2 or 4
  std::uint32_t flippedPlanes = 0;  // bit p: plane p's 1- or 2-byte samples have their top bit inverted
  bool bigEndian = false;           // 2-byte samples high byte first; others as the document holds them
};

// Sample x of plane p (planes[p], `width` samples) goes to sample
// x * planeCount + p of `out`.
void InterleaveRow(const std::uint8_t* const* planes, std::int32_t planeCount, std::int32_t width,
                   const RowCoding& coding, std::uint8_t* out);

}  // namespace orvel
