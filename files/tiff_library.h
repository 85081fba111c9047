// libtiff as the TIFF reader and writer use it: its reports turned into
// one-line reasons, orvel's private tags, the compressions orvel writes and
// an owner for an open file.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <iterator>
#include <memory>
#include <string>

#include "files/metadata.h"

namespace orvel {

// Sends libtiff's reports to the calling thread's last message, and clears
// it: called before each file is opened.
void InstallTiffHandlers();
// libtiff's last error on this thread, "" when none since InstallTiffHandlers.
std::string& LastTiffError();
// `what`, followed by libtiff's last error when there is one.
std::string TiffFailure(const std::string& what);
// Makes orvel's private tags known to libtiff for every file it opens.
void InstallTiffTags();

// The codes of the compressions orvel writes, and whether the predictor
// (horizontal differencing, of floats' bytes for float samples) goes first.
struct CompressionCode {
  TiffCompression compression;
  std::uint16_t code;
  bool predictor;
};
inline constexpr CompressionCode kCompressionCodes[] = {
    {TiffCompression::none, COMPRESSION_NONE, false},
    {TiffCompression::lzw, COMPRESSION_LZW, true},
    {TiffCompression::deflate, COMPRESSION_ADOBE_DEFLATE, true},
    {TiffCompression::packbits, COMPRESSION_PACKBITS, false},
    {TiffCompression::zstd, COMPRESSION_ZSTD, true},
    {TiffCompression::lzma, COMPRESSION_LZMA, true},
};
static_assert(std::size(kCompressionCodes) == std::size(kTiffCompressionNames));

constexpr const CompressionCode& CodeOf(TiffCompression compression) {
  return kCompressionCodes[std::size_t(compression)];
}
static_assert(CodeOf(TiffCompression::lzma).compression == TiffCompression::lzma);

// What an input's compression becomes: kept if orvel writes it, else deflate.
TiffCompression OutputCompression(std::uint16_t code);

struct TiffCloser {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

// The first ink name of a duotone's file.
inline constexpr char kDuotoneInk[] = "Duotone";

}  // namespace orvel
