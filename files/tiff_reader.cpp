// Reading TIFF files from memory: one page's layout, mode, metadata and
// samples, in strips or tiles, contiguous or planar.
#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "files/image_files.h"
#include "files/tiff_exif.h"
#include "files/tiff_library.h"
#include "files/tiff_metadata.h"

namespace orvel {

namespace {

// A file in memory, as libtiff's client procedures see it. Reading only:
// libtiff maps it, so strips are decoded straight from the bytes.
struct TiffSource {
  Bytes bytes;
  std::uint64_t at = 0;
};

tmsize_t ReadTiffBytes(thandle_t handle, void* out, tmsize_t count) {
  auto* source = static_cast<TiffSource*>(handle);
  if (count <= 0 || source->at >= source->bytes.size()) return 0;
  const std::uint64_t n = std::min<std::uint64_t>(std::uint64_t(count), source->bytes.size() - source->at);
  std::memcpy(out, source->bytes.data() + source->at, std::size_t(n));
  source->at += n;
  return tmsize_t(n);
}

tmsize_t RefuseTiffWrite(thandle_t, void*, tmsize_t) { return -1; }

toff_t SeekTiffBytes(thandle_t handle, toff_t offset, int whence) {
  auto* source = static_cast<TiffSource*>(handle);
  std::uint64_t base = 0;
  if (whence == SEEK_CUR) base = source->at;
  if (whence == SEEK_END) base = source->bytes.size();
  if (offset > std::numeric_limits<std::uint64_t>::max() - base) return toff_t(-1);
  source->at = base + offset;
  return source->at;
}

int CloseTiffBytes(thandle_t) { return 0; }

toff_t TiffBytesSize(thandle_t handle) { return static_cast<TiffSource*>(handle)->bytes.size(); }

int MapTiffBytes(thandle_t handle, void** base, toff_t* size) {
  auto* source = static_cast<TiffSource*>(handle);
  *base = const_cast<std::uint8_t*>(source->bytes.data());
  *size = source->bytes.size();
  return 1;
}

void UnmapTiffBytes(thandle_t, void*, toff_t) {}

// How the file's samples turn into the picture's for one plane. CIELab a*
// and b* are signed in the file, offsets from the neutral in the picture;
// ICC Lab (read only) is unsigned like the picture's, and so plain.
enum class PlaneCoding { plain, inverted, cieLabChroma };

// Copies `count` interleaved file samples of one plane into a picture row.
void DecodeSamples(const std::uint8_t* src, std::int32_t step, std::int32_t count, std::int32_t bits,
                   PlaneCoding coding, std::uint8_t* dst) {
  if (bits == 8) {
    for (std::int32_t i = 0; i < count; ++i) {
      const std::uint8_t v = src[std::size_t(i) * step];
      dst[i] = coding == PlaneCoding::inverted       ? std::uint8_t(255 - v)
               : coding == PlaneCoding::cieLabChroma ? FlipLabSign8(v)
                                                     : v;
    }
  } else if (bits == 16) {
    auto* out = reinterpret_cast<std::uint16_t*>(dst);
    for (std::int32_t i = 0; i < count; ++i) {
      std::uint16_t v;
      std::memcpy(&v, src + std::size_t(i) * step * 2, 2);
      out[i] = coding == PlaneCoding::inverted       ? std::uint16_t(65535 - v)
               : coding == PlaneCoding::cieLabChroma ? FlipLabSign16(v)
                                                     : v;
    }
  } else {
    // Float CIELab is the picture's own scale.
    auto* out = reinterpret_cast<float*>(dst);
    for (std::int32_t i = 0; i < count; ++i) {
      float v;
      std::memcpy(&v, src + std::size_t(i) * step * 4, 4);
      out[i] = coding == PlaneCoding::inverted ? 1.0f - v : v;
    }
  }
}

const char* PhotometricName(std::uint16_t photometric) {
  switch (photometric) {
    case PHOTOMETRIC_PALETTE:
      return "indexed colour";
    case PHOTOMETRIC_MASK:
      return "a transparency mask";
    case PHOTOMETRIC_YCBCR:
      return "YCbCr";
    case PHOTOMETRIC_ITULAB:
      return "ITU Lab";
    case PHOTOMETRIC_LOGL:
    case PHOTOMETRIC_LOGLUV:
      return "LogLuv";
    default:
      return nullptr;
  }
}

// What a file's tags say about its samples.
struct TiffLayout {
  std::uint32_t width = 0, height = 0;
  std::uint16_t bits = 1, samples = 1, format = SAMPLEFORMAT_UINT, photometric = 0, planar = PLANARCONFIG_CONTIG;
};

// Reads the layout and refuses sizes and sample kinds the host does not take.
host::Problem ReadLayout(TIFF* tif, TiffLayout& l) {
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &l.width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &l.height);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &l.bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &l.samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &l.format);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &l.planar);
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &l.photometric)) return "corrupt TIFF file: no photometric tag";
  if (l.width == 0 || l.height == 0) return "the TIFF image is empty";
  if (l.width > std::uint32_t(kMaxSide) || l.height > std::uint32_t(kMaxSide)) {
    return std::to_string(l.width) + " x " + std::to_string(l.height) + " is larger than the host's " +
           std::to_string(kMaxSide) + " x " + std::to_string(kMaxSide);
  }
  if (l.bits != 8 && l.bits != 16 && l.bits != 32) {
    return std::to_string(l.bits) + "-bit samples are a depth the filter does not take (8, 16 or 32 bits)";
  }
  if (l.bits == 32 && l.format != SAMPLEFORMAT_IEEEFP) {
    return "32-bit integer samples are a depth the filter does not take (32 bits means float)";
  }
  if (l.bits != 32 && l.format == SAMPLEFORMAT_IEEEFP) {
    return std::to_string(l.bits) + "-bit float samples are not supported";
  }
  if (l.format == SAMPLEFORMAT_INT && l.photometric != PHOTOMETRIC_CIELAB) {
    return "signed integer samples are not supported";
  }
  if (l.format == SAMPLEFORMAT_COMPLEXINT || l.format == SAMPLEFORMAT_COMPLEXIEEEFP) {
    return "complex samples are not supported";
  }
  return {};
}

// The host mode a photometric interpretation stands for, and how its planes are coded.
struct TiffMode {
  Mode mode = Mode::grey;
  std::int32_t modePlanes = 1;
  PlaneCoding coding = PlaneCoding::plain;  // of the colour planes; Lab chroma planes differ
  PlaneCoding chromaCoding = PlaneCoding::plain;
};

PlaneCoding CodingOf(const TiffMode& m, std::int32_t plane) {
  if (m.mode == Mode::lab && (plane == 1 || plane == 2)) return m.chromaCoding;
  return plane < m.modePlanes ? m.coding : PlaneCoding::plain;
}

// Separated inks: CMYK, or inks of no set kind (a first one named "Duotone"
// is a duotone).
void ReadInks(TIFF* tif, std::uint16_t samples, TiffMode& m) {
  std::uint16_t inkSet = INKSET_CMYK;
  TIFFGetField(tif, TIFFTAG_INKSET, &inkSet);
  if (inkSet == INKSET_CMYK) {
    m.mode = Mode::cmyk;
    m.modePlanes = 4;
    return;
  }
  std::uint16_t extraCount = 0;
  std::uint16_t* extraKinds = nullptr;
  TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extraKinds);
  std::uint16_t inks = std::uint16_t(samples - std::min(extraCount, samples));
  TIFFGetField(tif, TIFFTAG_NUMBEROFINKS, &inks);
  char* names = nullptr;
  TIFFGetField(tif, TIFFTAG_INKNAMES, &names);
  // A duotone's first ink is named so; names for its extra planes follow.
  const bool duotone = names && std::strcmp(names, kDuotoneInk) == 0;
  m.mode = duotone ? Mode::duotone : Mode::multichannel;
  m.modePlanes = duotone ? 1 : inks;
}

host::Problem ReadMode(TIFF* tif, const TiffLayout& l, TiffMode& m) {
  switch (l.photometric) {
    case PHOTOMETRIC_MINISBLACK:
      break;
    case PHOTOMETRIC_MINISWHITE:
      m.coding = PlaneCoding::inverted;
      break;
    case PHOTOMETRIC_RGB:
      m.mode = Mode::rgb;
      m.modePlanes = 3;
      break;
    case PHOTOMETRIC_SEPARATED:
      ReadInks(tif, l.samples, m);
      break;
    case PHOTOMETRIC_CIELAB:
      m.mode = Mode::lab;
      m.modePlanes = 3;
      m.chromaCoding = PlaneCoding::cieLabChroma;
      break;
    case PHOTOMETRIC_ICCLAB:
      if (l.bits == 32) return "float ICC Lab is not supported";
      m.mode = Mode::lab;
      m.modePlanes = 3;
      m.chromaCoding = PlaneCoding::plain;
      break;
    default: {
      const char* name = PhotometricName(l.photometric);
      if (l.photometric == PHOTOMETRIC_PALETTE) return "indexed colour is a mode the filter does not take";
      return name ? std::string(name) + " TIFF files are not supported"
                  : "TIFF photometric interpretation " + std::to_string(l.photometric) + " is not supported";
    }
  }
  if (m.modePlanes < 1 || l.samples < m.modePlanes) {
    return "corrupt TIFF file: " + std::to_string(l.samples) + " samples per pixel for a " + ModeName(m.mode) +
           " image";
  }
  return {};
}

// The kinds of the planes after the colour ones, from the extra samples tag.
void ReadExtraKinds(TIFF* tif, Picture& picture) {
  std::uint16_t extraCount = 0;
  std::uint16_t* extraKinds = nullptr;
  TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extraKinds);
  for (std::size_t i = 0; i < picture.extras.size() && i < extraCount; ++i) {
    // Extra samples are listed for the samples after the colour ones.
    const std::size_t index = i + extraCount - std::min<std::size_t>(extraCount, picture.extras.size());
    const std::uint16_t kind = extraKinds[index];
    picture.extras[i] = kind <= 2 ? ExtraKind(kind) : ExtraKind::data;
  }
}

// Decodes one row of `count` pixels from a strip or tile into the document at
// (x, y): all planes of a contiguous file, or plane `pass` of a separate one.
void DecodeRow(const std::uint8_t* row, const TiffLayout& l, const TiffMode& m, std::int32_t pass, std::int32_t count,
               std::int32_t x, std::int32_t y, host::Document& d) {
  const bool separate = l.planar == PLANARCONFIG_SEPARATE;
  const std::int32_t bytes = l.bits / 8;
  const std::int32_t step = separate ? 1 : l.samples;
  for (std::int32_t p = separate ? pass : 0; p < (separate ? pass + 1 : l.samples); ++p) {
    const std::uint8_t* src = row + (separate ? 0 : std::size_t(p) * bytes);
    DecodeSamples(src, step, count, l.bits, CodingOf(m, p), d.Row(p, y) + std::size_t(x) * bytes);
  }
}

host::Problem ReadTiles(TIFF* tif, const TiffLayout& l, const TiffMode& m, host::Document& d) {
  std::uint32_t tileWidth = 0, tileHeight = 0;
  TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth);
  TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileHeight);
  if (tileWidth == 0 || tileHeight == 0) return "corrupt TIFF file: empty tiles";
  const bool separate = l.planar == PLANARCONFIG_SEPARATE;
  const std::size_t tileRowBytes = std::size_t(tileWidth) * (separate ? 1 : l.samples) * (l.bits / 8);
  std::vector<std::uint8_t> tile(std::size_t(TIFFTileSize(tif)));
  const std::int32_t passes = separate ? l.samples : 1;
  for (std::int32_t pass = 0; pass < passes; ++pass) {
    for (std::uint32_t ty = 0; ty < l.height; ty += tileHeight) {
      for (std::uint32_t tx = 0; tx < l.width; tx += tileWidth) {
        if (TIFFReadTile(tif, tile.data(), tx, ty, 0, std::uint16_t(pass)) < 0) {
          return TiffFailure("corrupt TIFF file");
        }
        const std::int32_t w = std::int32_t(std::min(tileWidth, l.width - tx));
        const std::int32_t h = std::int32_t(std::min(tileHeight, l.height - ty));
        for (std::int32_t y = 0; y < h; ++y) {
          DecodeRow(tile.data() + std::size_t(y) * tileRowBytes, l, m, pass, w, std::int32_t(tx), std::int32_t(ty) + y,
                    d);
        }
      }
    }
  }
  return {};
}

host::Problem ReadScanlines(TIFF* tif, const TiffLayout& l, const TiffMode& m, host::Document& d) {
  std::vector<std::uint8_t> line(std::size_t(TIFFScanlineSize(tif)));
  const std::int32_t passes = l.planar == PLANARCONFIG_SEPARATE ? l.samples : 1;
  for (std::int32_t pass = 0; pass < passes; ++pass) {
    for (std::uint32_t y = 0; y < l.height; ++y) {
      if (TIFFReadScanline(tif, line.data(), y, std::uint16_t(pass)) < 0) return TiffFailure("corrupt TIFF file");
      DecodeRow(line.data(), l, m, pass, d.width, 0, std::int32_t(y), d);
    }
  }
  return {};
}

// The most bytes of samples a byte of the file's strips or tiles can become
// (0: no bound known): 1 uncompressed, 64 for PackBits (two bytes make 128),
// 1032 for deflate, 4096 for LZW (a 12-bit code stands for at most 4096
// bytes).
std::uint64_t MaxExpansion(TIFF* tif) {
  std::uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  switch (compression) {
    case COMPRESSION_NONE:
      return 1;
    case COMPRESSION_PACKBITS:
      return 64;
    case COMPRESSION_DEFLATE:
    case COMPRESSION_ADOBE_DEFLATE:
      return 1032;
    case COMPRESSION_LZW:
      return 4096;
    default:
      return 0;
  }
}

}  // namespace

host::Problem ReadTiff(Bytes file, Picture& picture, const MemoryBudget& budget) {
  return ReadTiffPage(file, picture, budget, 0);
}

host::Problem ReadTiffPage(Bytes file, Picture& picture, const MemoryBudget& budget, std::int32_t page) {
  InstallTiffHandlers();
  InstallTiffTags();
  TiffSource source{file};
  TiffPtr tif(TIFFClientOpen("input", "r", &source, ReadTiffBytes, RefuseTiffWrite, SeekTiffBytes, CloseTiffBytes,
                             TiffBytesSize, MapTiffBytes, UnmapTiffBytes));
  if (!tif) return TiffFailure("corrupt TIFF file");
  // One picture is filtered: of several pages, the one asked for.
  const std::int32_t pages = std::int32_t(TIFFNumberOfDirectories(tif.get()));
  if (page == 0 && pages > 1) {
    return "the TIFF file holds " + std::to_string(pages) + " pages; orvel filters one: pick it with --page N (1 to " +
           std::to_string(pages) + ")";
  }
  if (page > pages) {
    return "the TIFF file holds " + std::to_string(pages) + (pages == 1 ? " page" : " pages") + ", not a page " +
           std::to_string(page);
  }
  if (page > 1 && !TIFFSetDirectory(tif.get(), tdir_t(page - 1))) return TiffFailure("corrupt TIFF file");
  TiffLayout layout;
  TiffMode mode;
  host::Problem problem = ReadLayout(tif.get(), layout);
  if (!problem) problem = ReadMode(tif.get(), layout, mode);
  if (problem) return problem;

  picture.mode = mode.mode;
  picture.modePlanes = mode.modePlanes;
  ReadTiffMetadata(tif.get(), picture.metadata);
  picture.extras.assign(std::size_t(layout.samples - mode.modePlanes), ExtraKind::data);
  ReadExtraKinds(tif.get(), picture);
  const Claim claim{layout.width, layout.height, layout.samples, layout.bits};
  const std::uint64_t work =
      std::uint64_t(TIFFIsTiled(tif.get()) ? TIFFTileSize64(tif.get()) : TIFFScanlineSize64(tif.get()));
  if ((problem = CheckClaim(claim, claim.SampleBytes(), file.size(), MaxExpansion(tif.get()), budget, work))) {
    return problem;
  }
  host::Document& d = picture.document;
  d.width = std::int32_t(layout.width);
  d.height = std::int32_t(layout.height);
  d.planes = layout.samples;
  d.bitsPerSample = layout.bits;
  d.colorMode = ColorModeCode(mode.mode);
  d.rowStride = d.width * (layout.bits / 8);
  AllocateSamples(d);
  problem = TIFFIsTiled(tif.get()) ? ReadTiles(tif.get(), layout, mode, d) : ReadScanlines(tif.get(), layout, mode, d);
  // Last, as it leaves the image's directory.
  if (!problem) picture.metadata.exif = ReadTiffExif(tif.get());
  picture.metadata.pages = pages;
  return problem;
}

}  // namespace orvel
