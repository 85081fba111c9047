// Writing TIFF files: the tags of the picture's mode, compression and
// metadata, and its strips, coded or interleaved on several threads.
#include <sys/mman.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "files/band_pool.h"
#include "files/image_files.h"
#include "files/interleave.h"
#include "files/one_line.h"
#include "files/tiff_exif.h"
#include "files/tiff_library.h"
#include "files/tiff_metadata.h"
#include "files/tiff_strips.h"

namespace orvel {

host::Problem CheckTiffHolds(const Picture& picture) {
  if (picture.document.planes > 65535) return "TIFF holds at most 65535 planes";
  return {};
}

namespace {

// The photometric interpretation and ink tags of the picture's mode.
void SetModeTags(TIFF* t, const Picture& picture) {
  switch (picture.mode) {
    case Mode::grey:
      TIFFSetField(t, TIFFTAG_PHOTOMETRIC, std::uint16_t(PHOTOMETRIC_MINISBLACK));
      break;
    case Mode::rgb:
      TIFFSetField(t, TIFFTAG_PHOTOMETRIC, std::uint16_t(PHOTOMETRIC_RGB));
      break;
    case Mode::lab:
      TIFFSetField(t, TIFFTAG_PHOTOMETRIC, std::uint16_t(PHOTOMETRIC_CIELAB));
      break;
    case Mode::cmyk:
      TIFFSetField(t, TIFFTAG_PHOTOMETRIC, std::uint16_t(PHOTOMETRIC_SEPARATED));
      TIFFSetField(t, TIFFTAG_INKSET, std::uint16_t(INKSET_CMYK));
      break;
    case Mode::multichannel:
    case Mode::duotone: {
      // Several inks of no set kind; a duotone is one ink named so. libtiff
      // wants a name for every sample, extra planes included, and as many
      // inks as names.
      TIFFSetField(t, TIFFTAG_PHOTOMETRIC, std::uint16_t(PHOTOMETRIC_SEPARATED));
      TIFFSetField(t, TIFFTAG_INKSET, std::uint16_t(INKSET_MULTIINK));
      std::string inkNames;
      if (picture.mode == Mode::duotone) {
        inkNames.append(kDuotoneInk).push_back('\0');
        for (std::size_t i = 1; i <= picture.extras.size(); ++i) {
          inkNames.append("Extra " + std::to_string(i)).push_back('\0');
        }
      } else {
        for (std::int32_t i = 1; i <= picture.modePlanes; ++i)
          inkNames.append("Channel " + std::to_string(i)).push_back('\0');
      }
      // libtiff copies the names.
      TIFFSetField(t, TIFFTAG_INKNAMES, std::uint16_t(inkNames.size()), inkNames.data());
      TIFFSetField(t, TIFFTAG_NUMBEROFINKS,
                   std::uint16_t(picture.mode == Mode::duotone ? picture.document.planes : picture.modePlanes));
      break;
    }
  }
}

void SetCompressionTags(TIFF* t, TiffCompression compression, std::int32_t bitsPerSample) {
  TIFFSetField(t, TIFFTAG_COMPRESSION, CodeOf(compression).code);
  if (CodeOf(compression).predictor) {
    TIFFSetField(t, TIFFTAG_PREDICTOR,
                 std::uint16_t(bitsPerSample == 32 ? PREDICTOR_FLOATINGPOINT : PREDICTOR_HORIZONTAL));
  }
}

// Every tag of the directory; answers the rows per strip it chose.
std::int32_t SetTags(TIFF* t, const Picture& picture, TiffCompression compression, const TiffExifTags& exif) {
  const host::Document& d = picture.document;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, std::uint32_t(d.width));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, std::uint32_t(d.height));
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, std::uint16_t(d.bitsPerSample));
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, std::uint16_t(d.planes));
  TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, std::uint16_t(d.bitsPerSample == 32 ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT));
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, std::uint16_t(PLANARCONFIG_CONTIG));
  SetModeTags(t, picture);
  // Readers count four colour channels in separated files: inks past the
  // fourth are listed as extra samples of no set kind, or libtiff warns that
  // the channels do not add up.
  const bool manyInks = picture.mode == Mode::multichannel && picture.modePlanes > 4;
  if (!picture.extras.empty() || manyInks) {
    std::vector<std::uint16_t> kinds(std::size_t(manyInks ? picture.modePlanes - 4 : 0), EXTRASAMPLE_UNSPECIFIED);
    for (ExtraKind k : picture.extras) kinds.push_back(std::uint16_t(k));
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, std::uint16_t(kinds.size()), kinds.data());
  }
  SetCompressionTags(t, compression, d.bitsPerSample);
  const std::size_t rowBytes = std::size_t(d.planes) * std::size_t(d.bitsPerSample / 8) * std::size_t(d.width);
  const std::int32_t stripRows = TiffStripRows(rowBytes, d.height, compression != TiffCompression::none);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, std::uint32_t(stripRows));
  SetTiffMetadata(t, picture.metadata, exif);
  return stripRows;
}

struct FreeMemory {
  void operator()(std::uint8_t* p) const { std::free(p); }
};

// Room for strips in whole huge pages, made only as they are first written:
// a few page faults rather than one per page.
struct StripBuffers {
  static constexpr std::size_t kHuge = std::size_t(2) << 20;
  explicit StripBuffers(std::size_t bytes)
      : size((bytes + kHuge - 1) / kHuge * kHuge), data(static_cast<std::uint8_t*>(std::aligned_alloc(kHuge, size))) {
    if (!data) throw std::bad_alloc();
    madvise(data.get(), size, MADV_HUGEPAGE);
  }
  std::uint8_t* At(std::int32_t slot, std::size_t stripBytes) const {
    return data.get() + std::size_t(slot) * stripBytes;
  }
  std::size_t size;
  std::unique_ptr<std::uint8_t, FreeMemory> data;
};

host::Problem WriteStrips(TIFF* t, const Picture& picture, const WriteOptions& options, std::int32_t stripRows) {
  const host::Document& d = picture.document;
  const std::int32_t bytes = d.bitsPerSample / 8;
  const std::size_t rowBytes = std::size_t(d.planes) * bytes * std::size_t(d.width);
  RowCoding coding{bytes};
  for (std::int32_t p = 0; p < std::min(d.planes, 32); ++p)
    if (IsLabChroma(picture, p)) coding.flippedPlanes |= 1u << p;
  const auto fill = [&](std::int32_t top, std::int32_t rows, std::uint8_t* strip) {
    std::vector<const std::uint8_t*> planes(std::size_t(d.planes));
    for (std::int32_t y = 0; y < rows; ++y) {
      for (std::int32_t p = 0; p < d.planes; ++p) planes[std::size_t(p)] = d.Row(p, top + y);
      InterleaveRow(planes.data(), d.planes, d.width, coding, strip + std::size_t(y) * rowBytes);
    }
  };
  const bool compressed = options.tiffCompression != TiffCompression::none;
  const bool deflate = options.tiffCompression == TiffCompression::deflate;
  // Deflate strips are coded by libdeflate at the level asked, on any
  // number of threads. Others, on one thread, by the file's own codec, which
  // does the same without a TIFF in memory per strip.
  // An LZMA encoder takes about 94 MiB (libtiff's preset 6): as many
  // threads as the budget holds, and a budget that holds none is refused.
  constexpr std::uint64_t kLzmaEncoderBytes = std::uint64_t(94) << 20;
  std::int32_t threads = options.threads;
  if (options.tiffCompression == TiffCompression::lzma && options.memoryBytes != 0) {
    if (options.memoryBytes < kLzmaEncoderBytes) {
      return "LZMA needs " + SizeText(kLzmaEncoderBytes) + " to encode, more than the memory budget leaves (" +
             SizeText(options.memoryBytes) + ", --max-memory)";
    }
    threads = std::int32_t(std::min<std::uint64_t>(std::uint64_t(threads), options.memoryBytes / kLzmaEncoderBytes));
  }
  if (deflate || (compressed && threads > 1)) {
    TiffStripCoding coding;
    TIFFGetField(t, TIFFTAG_COMPRESSION, &coding.compression);
    TIFFGetField(t, TIFFTAG_PREDICTOR, &coding.predictor);
    coding.bitsPerSample = std::uint16_t(d.bitsPerSample);
    coding.samplesPerPixel = std::uint16_t(d.planes);
    coding.sampleFormat = std::uint16_t(d.bitsPerSample == 32 ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT);
    coding.width = std::uint32_t(d.width);
    if (deflate) coding.deflateLevel = options.deflateLevel;
    const host::Problem problem =
        WriteCompressedStrips(t, coding, d.height, stripRows, fill, threads, options.shouldStop);
    if (!problem || problem.reason == kCancelled) return problem;
    return "cannot write TIFF: " + (LastTiffError().empty() ? problem.reason : LastTiffError());
  }
  // A single plane is written straight from the document: its rows follow
  // each other, as a strip's do. libtiff leaves an uncompressed strip in
  // native byte order untouched (a compressed one it changes).
  const bool direct = !compressed && d.planes == 1 && d.rowStride == std::int32_t(rowBytes);
  const auto writeStrip = [&](std::int32_t index, const std::uint8_t* data) -> host::Problem {
    const std::int32_t rows = std::min(stripRows, d.height - index * stripRows);
    if (TIFFWriteEncodedStrip(t, std::uint32_t(index), const_cast<std::uint8_t*>(data),
                              tmsize_t(rowBytes * std::size_t(rows))) < 0) {
      return TiffFailure("cannot write TIFF");
    }
    return {};
  };
  if (!compressed && !direct && threads > 1) {
    // Planes are interleaved into the next strips on another thread while
    // this one writes: the file takes as long as the writes alone.
    BandWork work;
    work.bands = (d.height + stripRows - 1) / stripRows;
    work.threads = 2;
    work.shouldStop = options.shouldStop;
    const std::size_t stripBytes = rowBytes * std::size_t(stripRows);
    StripBuffers strips(std::size_t(SlotCount(work)) * stripBytes);
    work.encode = [&](std::int32_t index, std::int32_t slot, std::int32_t) {
      fill(index * stripRows, std::min(stripRows, d.height - index * stripRows), strips.At(slot, stripBytes));
      return host::Problem();
    };
    work.emit = [&](std::int32_t index, std::int32_t slot) { return writeStrip(index, strips.At(slot, stripBytes)); };
    return RunBands(work);
  }
  std::vector<std::uint8_t> strip(direct ? 0 : rowBytes * std::size_t(stripRows));
  std::uint32_t stripIndex = 0;
  for (std::int32_t top = 0; top < d.height; top += stripRows, ++stripIndex) {
    if (options.shouldStop && options.shouldStop()) return kCancelled;
    const std::int32_t rows = std::min(stripRows, d.height - top);
    std::uint8_t* data = direct ? const_cast<std::uint8_t*>(d.Row(0, top)) : strip.data();
    if (!direct) fill(top, rows, data);
    if (host::Problem problem = writeStrip(std::int32_t(stripIndex), data)) return problem;
  }
  return {};
}

}  // namespace

host::Problem WriteTiff(int fd, const std::string& name, const Picture& picture, const WriteOptions& options) {
  InstallTiffHandlers();
  const host::Document& d = picture.document;
  const std::uint64_t total = std::uint64_t(d.planes) * std::uint64_t(d.height) * std::uint64_t(d.rowStride);
  // Classic TIFF has 32-bit offsets; larger pictures go into BigTIFF.
  InstallTiffTags();
  TiffPtr tif(TIFFFdOpen(fd, name.c_str(), total > (std::uint64_t(3) << 30) ? "w8" : "w"));
  if (!tif) {
    close(fd);
    return TiffFailure("cannot write TIFF");
  }
  TIFF* t = tif.get();
  // Exif's directories go first: libtiff writes them before the image's.
  const TiffExifTags exif = WriteTiffExif(t, picture.metadata.exif);
  if (exif.failed) return TiffFailure("cannot write TIFF");
  LastTiffError().clear();  // of a tag left out
  const std::int32_t stripRows = SetTags(t, picture, options.tiffCompression, exif);
  if (host::Problem problem = WriteStrips(t, picture, options, stripRows)) return problem;
  if (!TIFFWriteDirectory(t)) return TiffFailure("cannot write TIFF");
  if (options.sync && fsync(TIFFFileno(t)) != 0) return std::string("cannot write TIFF: ") + std::strerror(errno);
  return {};
}

}  // namespace orvel
