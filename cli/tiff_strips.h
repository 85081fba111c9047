// Compressed TIFF strips made in parallel: each strip is compressed by
// libtiff's own codec on a TIFF in memory, and the strips are written into the
// file in order as they are.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <functional>
#include <string>

namespace orvel {

// The fields that decide how a strip is coded, as in the file's directory.
struct TiffStripCoding {
  std::uint16_t compression = COMPRESSION_NONE;
  std::uint16_t predictor = PREDICTOR_NONE;
  std::uint16_t bitsPerSample = 8;
  std::uint16_t samplesPerPixel = 1;
  std::uint16_t sampleFormat = SAMPLEFORMAT_UINT;
  std::uint32_t width = 0;
};

// Rows per strip for rows of this many bytes: about a megabyte, few enough
// strips to keep the directory small. Compressed ones are a quarter of that,
// so that a large picture has enough of them to keep many threads busy; they
// come out hardly larger.
std::int32_t TiffStripRows(std::size_t rowBytes, std::int32_t height, bool compressed);

// Puts rows top to top + rows - 1 as the file holds them, before coding,
// into `buffer`.
using FillStrip = std::function<void(std::int32_t top, std::int32_t rows, std::uint8_t* buffer)>;

// Writes the strips of `stripRows` rows of a picture `height` rows tall into
// `out`, whose directory holds the same fields. Answers "", kCancelled or a
// reason.
std::string WriteCompressedStrips(TIFF* out, const TiffStripCoding& coding, std::int32_t height, std::int32_t stripRows,
                                  const FillStrip& fill, std::int32_t threads, const std::function<bool()>& shouldStop);

}  // namespace orvel
