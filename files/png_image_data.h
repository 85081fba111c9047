// A PNG's image data written in parallel: the rows are filtered and deflated
// in bands on several threads and joined into the one zlib stream the format
// asks for, each band ending on a byte boundary of the stream.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "files/picture.h"

namespace orvel {

struct PngEncoding {
  int level = 1;  // as WriteOptions::pngLevel
  std::int32_t threads = 1;
  std::function<bool()> shouldStop;
};

// Rows of the picture per band: a fixed number of bytes' worth, so the file
// does not depend on the threads that made it.
std::int32_t PngBandRows(std::size_t fileRowBytes);

// Writes the IDAT chunks and the closing IEND chunk after the header chunks
// already in the file. Answers kCancelled, another problem or none.
host::Problem WritePngImageData(std::FILE* file, const Picture& picture, const PngEncoding& encoding);

}  // namespace orvel
