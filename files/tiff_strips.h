// Compressed TIFF strips made in parallel and written into the file in order,
// as they are. Deflate strips are coded by libdeflate at the level asked,
// with libtiff's predictors, as one zlib stream each; other strips by
// libtiff's own codec on a TIFF in memory.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <functional>
#include <string>

#include "host/problem.h"

namespace orvel {

// The fields that decide how a strip is coded, as in the file's directory.
struct TiffStripCoding {
  std::uint16_t compression = COMPRESSION_NONE;
  std::uint16_t predictor = PREDICTOR_NONE;
  std::uint16_t bitsPerSample = 8;
  std::uint16_t samplesPerPixel = 1;
  std::uint16_t sampleFormat = SAMPLEFORMAT_UINT;
  std::uint32_t width = 0;
  // libdeflate's level for deflate strips coded directly; 0 leaves them to
  // libtiff.
  int deflateLevel = 0;
};

// Rows per strip for rows of this many bytes: about a megabyte, few enough
// strips to keep the directory small. Compressed ones are an eighth of that,
// so that a large picture has enough of them to keep many threads busy to the
// end; they come out hardly larger (half a percent against a megabyte).
std::int32_t TiffStripRows(std::size_t rowBytes, std::int32_t height, bool compressed);

// Puts rows top to top + rows - 1 as the file holds them, before coding,
// into `buffer`.
using FillStrip = std::function<void(std::int32_t top, std::int32_t rows, std::uint8_t* buffer)>;

// Writes the strips of `stripRows` rows of a picture `height` rows tall into
// `out`, whose directory holds the same fields. Answers kCancelled, another
// problem or none.
host::Problem WriteCompressedStrips(TIFF* out, const TiffStripCoding& coding, std::int32_t height,
                                    std::int32_t stripRows, const FillStrip& fill, std::int32_t threads,
                                    const std::function<bool()>& shouldStop);

}  // namespace orvel
