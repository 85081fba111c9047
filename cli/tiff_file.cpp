/*
 * Reads a TIFF held in memory into a picture of separate planes and writes such a picture to a
 * file descriptor, both through libtiff. Reading goes from the tags to a mode and a number of
 * colour planes, and then takes tiles or scanlines apart into plane rows. Writing sets the tags
 * first, since the codec and the strip layout depend on them, then puts out the strips and last
 * the directory. Both directions begin by clearing this thread's libtiff message, so that a
 * failure reports only its own cause. Results are strings: empty means success, anything else is
 * the reason.
 */
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

#include "band_pool.h"
#include "image_files.h"
#include "tiff_strips.h"

namespace orvel {

namespace {

// libtiff reports through process-wide handlers, from the thread that reads
// or writes the file; each thread keeps its last message for the one-line
// reason, as several files may be read and written at once.
std::string& LastTiffError() {
  thread_local std::string message;
  return message;
}

// Formats libtiff's message into a fixed buffer, so a longer one is cut at 511 characters. A later
// error on the same thread replaces the earlier one. The module name may be null or empty, and
// then no prefix is put before the text.
void OnTiffError(const char* module, const char* format, va_list args) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  LastTiffError() = module && *module ? std::string(module) + ": " + text : std::string(text);
}

// Warnings are dropped: they neither reach stderr, where libtiff's default handler prints them,
// nor replace the last error kept for the reason.
void OnTiffWarning(const char*, const char*, va_list) {}

// Must run before any other libtiff call of a read or a write. The handlers are process-wide and
// so are set once, even when several threads arrive together, while the message is cleared on each
// call for the calling thread alone. Without the clearing, a failure that libtiff says nothing
// about would be given the reason of an earlier file.
void InstallTiffHandlers() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    TIFFSetErrorHandler(OnTiffError);
    TIFFSetWarningHandler(OnTiffWarning);
  });
  LastTiffError().clear();
}

// Adds libtiff's last message on this thread to `what`, if there is one. It has to be called on
// the thread where the libtiff call failed.
std::string TiffFailure(const std::string& what) {
  return LastTiffError().empty() ? what : what + ": " + LastTiffError();
}

// Closing also ends the client procedures' use of their handle, so whatever the handle points to
// must outlive the TiffPtr.
struct TiffCloser {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

// The only mark that tells a duotone from a multichannel picture with one ink: WriteTiff stores it
// as the ink's name and ReadTiff compares against it. Changing it would make duotones already
// written come back as multichannel.
constexpr const char kDuotoneInk[] = "Duotone";

// A file in memory, as libtiff's client procedures see it. Reading only:
// libtiff maps it, so strips are decoded straight from the bytes.
struct TiffSource {
  Bytes bytes;
  // The read position. A seek may leave it past the end of the bytes.
  std::uint64_t at = 0;
};

// Copies what is left, at most `count` bytes, and moves on: with 10 bytes and the position at 8, a
// request for 4 gives 2. The position is compared with the size first because it may lie past the
// end, where the subtraction below would wrap round.
tmsize_t ReadTiffBytes(thandle_t handle, void* out, tmsize_t count) {
  auto* source = static_cast<TiffSource*>(handle);
  if (count <= 0 || source->at >= source->bytes.size()) return 0;
  const std::uint64_t n = std::min<std::uint64_t>(std::uint64_t(count), source->bytes.size() - source->at);
  std::memcpy(out, source->bytes.data() + source->at, std::size_t(n));
  source->at += n;
  return tmsize_t(n);
}

tmsize_t RefuseTiffWrite(thandle_t, void*, tmsize_t) { return -1; }

// The base stays 0 for SEEK_SET. A sum that does not fit 64 bits is refused with -1 and leaves the
// position alone; a place past the end is accepted, and a read from there gives 0 bytes.
toff_t SeekTiffBytes(thandle_t handle, toff_t offset, int whence) {
  auto* source = static_cast<TiffSource*>(handle);
  std::uint64_t base = 0;
  if (whence == SEEK_CUR) base = source->at;
  if (whence == SEEK_END) base = source->bytes.size();
  if (offset > std::numeric_limits<std::uint64_t>::max() - base) return toff_t(-1);
  source->at = base + offset;
  return source->at;
}

// There is nothing to release: the TiffSource belongs to ReadTiff, which keeps it until the TIFF
// is closed.
int CloseTiffBytes(thandle_t) { return 0; }

toff_t TiffBytesSize(thandle_t handle) { return static_cast<TiffSource*>(handle)->bytes.size(); }

// Answering 1 tells libtiff that the whole file is mapped. The const is cast away only to fit the
// procedure's signature; the file is opened for reading.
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
  // `step` counts samples, not bytes, hence the factors 2 and 4 in the wider cases. Flipping the
  // top bit turns a signed value into an offset one: a* = 0 is stored as 0x00 and becomes 128, and
  // -1 is stored as 0xFF and becomes 127.
  if (bits == 8) {
    for (std::int32_t i = 0; i < count; ++i) {
      const std::uint8_t v = src[std::size_t(i) * step];
      dst[i] = coding == PlaneCoding::inverted       ? std::uint8_t(255 - v)
               : coding == PlaneCoding::cieLabChroma ? std::uint8_t(v ^ 0x80u)
                                                     : v;
    }
  } else if (bits == 16) {
    auto* out = reinterpret_cast<std::uint16_t*>(dst);
    for (std::int32_t i = 0; i < count; ++i) {
      std::uint16_t v;
      // memcpy, because a sample in the file's buffer need not be aligned for its type.
      std::memcpy(&v, src + std::size_t(i) * step * 2, 2);
      out[i] = coding == PlaneCoding::inverted       ? std::uint16_t(65535 - v)
               : coding == PlaneCoding::cieLabChroma ? std::uint16_t(v ^ 0x8000u)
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

// One picture plane into `count` interleaved file samples.
void EncodeSamples(const std::uint8_t* src, std::int32_t count, std::int32_t bits, bool labChroma, std::uint8_t* dst,
                   std::int32_t step) {
  // The reverse of DecodeSamples: flipping the top bit twice gives the first value back, so one
  // XOR serves both ways. There is no inverted case, since WriteTiff stores grey as min-is-black
  // even if it was read from a min-is-white file. Float samples are copied bit for bit.
  if (bits == 8) {
    for (std::int32_t i = 0; i < count; ++i) {
      dst[std::size_t(i) * step] = labChroma ? std::uint8_t(src[i] ^ 0x80u) : src[i];
    }
  } else if (bits == 16) {
    auto* in = reinterpret_cast<const std::uint16_t*>(src);
    for (std::int32_t i = 0; i < count; ++i) {
      const std::uint16_t v = labChroma ? std::uint16_t(in[i] ^ 0x8000u) : in[i];
      std::memcpy(dst + std::size_t(i) * step * 2, &v, 2);
    }
  } else {
    for (std::int32_t i = 0; i < count; ++i) std::memcpy(dst + std::size_t(i) * step * 4, src + std::size_t(i) * 4, 4);
  }
}

// Gives null for a value it has no name for; the caller then reports the number instead.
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

}  // namespace

// The tag for samples per pixel has 16 bits. Past this limit WriteTiff's cast would wrap, 65536
// planes becoming 0.
std::string CheckTiffHolds(const Picture& picture) {
  if (picture.document.planes > 65535) return "TIFF holds at most 65535 planes";
  return "";
}

std::string ReadTiff(Bytes file, Picture& picture) {
  InstallTiffHandlers();
  // Declared before `tif` so that it is destroyed after it: libtiff still holds its address while
  // closing.
  TiffSource source{file};
  TiffPtr tif(TIFFClientOpen("input", "r", &source, ReadTiffBytes, RefuseTiffWrite, SeekTiffBytes, CloseTiffBytes,
                             TiffBytesSize, MapTiffBytes, UnmapTiffBytes));
  if (!tif) return TiffFailure("corrupt TIFF file");
  std::uint32_t width = 0, height = 0;
  // The values that stand when a tag is absent, as TIFFGetField leaves its output untouched then.
  // A missing width or height thus stays 0 and is refused below as an empty image.
  std::uint16_t bits = 1, samples = 1, format = SAMPLEFORMAT_UINT, photometric = 0, planar = PLANARCONFIG_CONTIG;
  TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PLANARCONFIG, &planar);
  if (!TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric)) return "corrupt TIFF file: no photometric tag";
  if (width == 0 || height == 0) return "the TIFF image is empty";
  // Compared while still unsigned, before the sides are narrowed to 32-bit signed values and used
  // to size the planes.
  if (width > std::uint32_t(kMaxSide) || height > std::uint32_t(kMaxSide)) {
    return std::to_string(width) + " x " + std::to_string(height) + " is larger than the host's " +
           std::to_string(kMaxSide) + " x " + std::to_string(kMaxSide);
  }
  if (bits != 8 && bits != 16 && bits != 32) {
    return std::to_string(bits) + "-bit samples are a depth the filter does not take (8, 16 or 32 bits)";
  }
  if (bits == 32 && format != SAMPLEFORMAT_IEEEFP) {
    return "32-bit integer samples are a depth the filter does not take (32 bits means float)";
  }
  if (bits != 32 && format == SAMPLEFORMAT_IEEEFP) return std::to_string(bits) + "-bit float samples are not supported";
  // Signed integers pass for CIELab only, whose a* and b* are signed by definition and are shifted
  // while decoding.
  if (format == SAMPLEFORMAT_INT && photometric != PHOTOMETRIC_CIELAB)
    return "signed integer samples are not supported";
  if (format == SAMPLEFORMAT_COMPLEXINT || format == SAMPLEFORMAT_COMPLEXIEEEFP)
    return "complex samples are not supported";

  Mode mode = Mode::grey;
  std::int32_t modePlanes = 1;
  PlaneCoding coding = PlaneCoding::plain;  // of the colour planes; Lab chroma planes differ
  PlaneCoding chromaCoding = PlaneCoding::plain;
  // Settles three things for the rest of the function: the mode, how many leading samples are
  // colour, and how their values are turned. Samples after those become extras.
  switch (photometric) {
    case PHOTOMETRIC_MINISBLACK:
      break;
    case PHOTOMETRIC_MINISWHITE:
      coding = PlaneCoding::inverted;
      break;
    case PHOTOMETRIC_RGB:
      mode = Mode::rgb;
      modePlanes = 3;
      break;
    case PHOTOMETRIC_SEPARATED: {
      // A separated image without the tag counts as CMYK.
      std::uint16_t inkSet = INKSET_CMYK;
      TIFFGetField(tif.get(), TIFFTAG_INKSET, &inkSet);
      if (inkSet == INKSET_CMYK) {
        mode = Mode::cmyk;
        modePlanes = 4;
        break;
      }
      std::uint16_t extraCount = 0;
      std::uint16_t* extraKinds = nullptr;
      TIFFGetField(tif.get(), TIFFTAG_EXTRASAMPLES, &extraCount, &extraKinds);
      // Without a count of inks in the file, the samples that are not declared extra are the inks:
      // 5 samples with 1 extra give 4. The min keeps a list longer than the samples from wrapping
      // the subtraction. The tag for the number of inks, where present, replaces this value, and
      // the check after the switch refuses one larger than the samples.
      std::uint16_t inks = std::uint16_t(samples - std::min(extraCount, samples));
      TIFFGetField(tif.get(), TIFFTAG_NUMBEROFINKS, &inks);
      char* names = nullptr;
      TIFFGetField(tif.get(), TIFFTAG_INKNAMES, &names);
      // Ink names are each ended by a NUL, so strcmp sees just the first; with one ink that is the
      // whole list.
      mode = inks == 1 && names && std::strcmp(names, kDuotoneInk) == 0 ? Mode::duotone : Mode::multichannel;
      modePlanes = inks;
      break;
    }
    case PHOTOMETRIC_CIELAB:
      mode = Mode::lab;
      modePlanes = 3;
      chromaCoding = PlaneCoding::cieLabChroma;
      break;
    case PHOTOMETRIC_ICCLAB:
      if (bits == 32) return "float ICC Lab is not supported";
      mode = Mode::lab;
      modePlanes = 3;
      chromaCoding = PlaneCoding::plain;
      break;
    default: {
      const char* name = PhotometricName(photometric);
      if (photometric == PHOTOMETRIC_PALETTE) return "indexed colour is a mode the filter does not take";
      return name ? std::string(name) + " TIFF files are not supported"
                  : "TIFF photometric interpretation " + std::to_string(photometric) + " is not supported";
    }
  }
  // The subtraction that sizes the extras below relies on this check, as do the plane loops.
  if (modePlanes < 1 || samples < modePlanes) {
    return "corrupt TIFF file: " + std::to_string(samples) + " samples per pixel for a " + ModeName(mode) + " image";
  }
  std::uint16_t extraCount = 0;
  std::uint16_t* extraKinds = nullptr;
  TIFFGetField(tif.get(), TIFFTAG_EXTRASAMPLES, &extraCount, &extraKinds);
  picture.mode = mode;
  picture.modePlanes = modePlanes;
  // Extras that the file does not describe stay plain data.
  picture.extras.assign(std::size_t(samples - modePlanes), ExtraKind::data);
  for (std::size_t i = 0; i < picture.extras.size() && i < extraCount; ++i) {
    // Extra samples are listed for the samples after the colour ones.
    const std::size_t index = i + extraCount - std::min<std::size_t>(extraCount, picture.extras.size());
    const std::uint16_t kind = extraKinds[index];
    // Kinds 0 to 2 are taken over by number, and WriteTiff casts them back the same way, so
    // ExtraKind's values must stay equal to TIFF's. A larger number counts as data.
    picture.extras[i] = kind <= 2 ? ExtraKind(kind) : ExtraKind::data;
  }

  standin::Document& d = picture.document;
  d.width = std::int32_t(width);
  d.height = std::int32_t(height);
  d.planes = samples;
  d.bitsPerSample = bits;
  d.colorMode = ColorModeCode(mode);
  const std::int32_t bytes = bits / 8;
  d.rowStride = d.width * bytes;
  // The layout fields above must be set first, since the document is all that this call is given.
  AllocateSamples(d);
  // Extras are never inverted or shifted, so alpha in a min-is-white file keeps its values.
  auto planeCoding = [&](std::int32_t plane) {
    if (mode == Mode::lab && (plane == 1 || plane == 2)) return chromaCoding;
    return plane < modePlanes ? coding : PlaneCoding::plain;
  };
  const bool separate = planar == PLANARCONFIG_SEPARATE;
  // The distance between two samples of one plane, counted in samples. In interleaved 16-bit RGB
  // the step is 3: plane 2 starts at byte 4 of a row and its next sample lies 6 bytes on. With
  // separate planes the samples of a plane are adjacent.
  const std::int32_t step = separate ? 1 : samples;

  if (TIFFIsTiled(tif.get())) {
    std::uint32_t tileWidth = 0, tileHeight = 0;
    TIFFGetField(tif.get(), TIFFTAG_TILEWIDTH, &tileWidth);
    TIFFGetField(tif.get(), TIFFTAG_TILELENGTH, &tileHeight);
    if (tileWidth == 0 || tileHeight == 0) return "corrupt TIFF file: empty tiles";
    std::vector<std::uint8_t> tile(std::size_t(TIFFTileSize(tif.get())));
    // With separate planes the whole grid of tiles is walked once for each plane; otherwise one
    // walk fills all planes.
    const std::int32_t passes = separate ? samples : 1;
    for (std::int32_t pass = 0; pass < passes; ++pass) {
      for (std::uint32_t ty = 0; ty < height; ty += tileHeight) {
        for (std::uint32_t tx = 0; tx < width; tx += tileWidth) {
          if (TIFFReadTile(tif.get(), tile.data(), tx, ty, 0, std::uint16_t(pass)) < 0) {
            return TiffFailure("corrupt TIFF file");
          }
          // Tiles at the right and bottom edges are stored at full size with padding, which is
          // left out here. With a width of 300 and tiles of 256, the second tile gives 44 columns.
          const std::int32_t w = std::int32_t(std::min(tileWidth, width - tx));
          const std::int32_t h = std::int32_t(std::min(tileHeight, height - ty));
          for (std::int32_t y = 0; y < h; ++y) {
            // Rows lie a full tile width apart even where only part of the tile is used.
            const std::uint8_t* row = tile.data() + std::size_t(y) * tileWidth * step * bytes;
            for (std::int32_t p = separate ? pass : 0; p < (separate ? pass + 1 : samples); ++p) {
              const std::uint8_t* src = row + (separate ? 0 : std::size_t(p) * bytes);
              DecodeSamples(src, step, w, bits, planeCoding(p),
                            d.Row(p, std::int32_t(ty) + y) + std::size_t(tx) * bytes);
            }
          }
        }
      }
    }
    return "";
  }

  // One row of the file: all samples of each pixel if interleaved, a single plane's if separate.
  std::vector<std::uint8_t> line(std::size_t(TIFFScanlineSize(tif.get())));
  const std::int32_t passes = separate ? samples : 1;
  for (std::int32_t pass = 0; pass < passes; ++pass) {
    // Rows are asked for from top to bottom within a pass, because a compressed strip decodes
    // forwards and going back would mean starting it again.
    for (std::uint32_t y = 0; y < height; ++y) {
      if (TIFFReadScanline(tif.get(), line.data(), y, std::uint16_t(pass)) < 0) return TiffFailure("corrupt TIFF file");
      for (std::int32_t p = separate ? pass : 0; p < (separate ? pass + 1 : samples); ++p) {
        const std::uint8_t* src = line.data() + (separate ? 0 : std::size_t(p) * bytes);
        DecodeSamples(src, step, d.width, bits, planeCoding(p), d.Row(p, std::int32_t(y)));
      }
    }
  }
  return "";
}

// Takes over `fd`: closing the TIFF closes it, and if libtiff cannot open it, it is closed here.
// The caller must not close it again on any path.
std::string WriteTiff(int fd, const std::string& name, const Picture& picture, const WriteOptions& options) {
  InstallTiffHandlers();
  const TiffCompression compression = options.tiffCompression;
  const standin::Document& d = picture.document;
  const std::int32_t bytes = d.bitsPerSample / 8;
  // Widened before multiplying, as the product can exceed 32 bits. It is the size before
  // compression, so the choice between the formats does not depend on how well the samples
  // compress. Switching at 3 GiB leaves room below the 4 GiB limit for the directory.
  const std::uint64_t total = std::uint64_t(d.planes) * std::uint64_t(d.height) * std::uint64_t(d.rowStride);
  // Classic TIFF has 32-bit offsets; larger pictures go into BigTIFF.
  TiffPtr tif(TIFFFdOpen(fd, name.c_str(), total > (std::uint64_t(3) << 30) ? "w8" : "w"));
  if (!tif) {
    close(fd);
    return TiffFailure("cannot write TIFF");
  }
  TIFF* t = tif.get();
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, std::uint32_t(d.width));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, std::uint32_t(d.height));
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, std::uint16_t(d.bitsPerSample));
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, std::uint16_t(d.planes));
  TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, std::uint16_t(d.bitsPerSample == 32 ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT));
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, std::uint16_t(PLANARCONFIG_CONTIG));
  std::string inkNames;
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
    case Mode::duotone:
      // Several inks of no set kind; a duotone is one ink named so.
      TIFFSetField(t, TIFFTAG_PHOTOMETRIC, std::uint16_t(PHOTOMETRIC_SEPARATED));
      // ReadTiff needs this ink set to tell these modes from CMYK, even when there are four inks.
      TIFFSetField(t, TIFFTAG_INKSET, std::uint16_t(INKSET_MULTIINK));
      TIFFSetField(t, TIFFTAG_NUMBEROFINKS, std::uint16_t(picture.modePlanes));
      if (picture.mode == Mode::duotone) {
        inkNames.append(kDuotoneInk).push_back('\0');
      } else {
        for (std::int32_t i = 1; i <= picture.modePlanes; ++i)
          inkNames.append("Channel " + std::to_string(i)).push_back('\0');
      }
      // The length counts the NUL after each name: "Duotone" takes 8 bytes, and "Channel 1" with
      // "Channel 2" takes 20.
      TIFFSetField(t, TIFFTAG_INKNAMES, std::uint16_t(inkNames.size()), inkNames.data());
      break;
  }
  if (!picture.extras.empty()) {
    std::vector<std::uint16_t> kinds;
    for (ExtraKind k : picture.extras) kinds.push_back(std::uint16_t(k));
    // libtiff copies the array, so `kinds` may end with this block.
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, std::uint16_t(kinds.size()), kinds.data());
  }
  switch (compression) {
    case TiffCompression::none:
      TIFFSetField(t, TIFFTAG_COMPRESSION, std::uint16_t(COMPRESSION_NONE));
      break;
    case TiffCompression::lzw:
      TIFFSetField(t, TIFFTAG_COMPRESSION, std::uint16_t(COMPRESSION_LZW));
      break;
    case TiffCompression::deflate:
      TIFFSetField(t, TIFFTAG_COMPRESSION, std::uint16_t(COMPRESSION_ADOBE_DEFLATE));
      break;
  }
  if (compression != TiffCompression::none) {
    // Has to follow the compression, because the codec is what makes the predictor tag known to
    // libtiff. Floats need a predictor of their own.
    TIFFSetField(t, TIFFTAG_PREDICTOR,
                 std::uint16_t(d.bitsPerSample == 32 ? PREDICTOR_FLOATINGPOINT : PREDICTOR_HORIZONTAL));
  }
  const std::size_t pixelBytes = std::size_t(d.planes) * bytes;
  const std::size_t rowBytes = pixelBytes * std::size_t(d.width);
  const std::int32_t stripRows = TiffStripRows(rowBytes, d.height, compression != TiffCompression::none);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, std::uint32_t(stripRows));
  // Interleaves rows of the document into a strip: in 8-bit RGB, plane 2 goes to bytes 2, 5, 8 and
  // so on. Compressed strips may be filled on several threads at once, so this must only read the
  // document and write to the buffer it is given.
  const auto fill = [&](std::int32_t top, std::int32_t rows, std::uint8_t* strip) {
    for (std::int32_t y = 0; y < rows; ++y) {
      std::uint8_t* out = strip + std::size_t(y) * rowBytes;
      for (std::int32_t p = 0; p < d.planes; ++p) {
        EncodeSamples(d.Row(p, top + y), d.width, d.bitsPerSample, IsLabChroma(picture, p),
                      out + std::size_t(p) * bytes, d.planes);
      }
    }
  };
  if (compression != TiffCompression::none) {
    TiffStripCoding coding;
    // Read back from the file's own directory, so that the strips are coded just as the directory
    // says they are. A difference would make them unreadable.
    TIFFGetField(t, TIFFTAG_COMPRESSION, &coding.compression);
    TIFFGetField(t, TIFFTAG_PREDICTOR, &coding.predictor);
    coding.bitsPerSample = std::uint16_t(d.bitsPerSample);
    coding.samplesPerPixel = std::uint16_t(d.planes);
    coding.sampleFormat = std::uint16_t(d.bitsPerSample == 32 ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT);
    coding.width = std::uint32_t(d.width);
    const std::string problem =
        WriteCompressedStrips(t, coding, d.height, stripRows, fill, options.threads, options.shouldStop);
    // Passed on unchanged, without the prefix, so that a caller can still tell a stop from a
    // failure by comparing.
    if (problem == kCancelled) return problem;
    if (!problem.empty()) return "cannot write TIFF: " + (LastTiffError().empty() ? problem : LastTiffError());
  } else {
    // A single plane is written straight from the document: its rows follow
    // each other, as a strip's do. libtiff leaves an uncompressed strip in
    // native byte order untouched.
    const bool direct = d.planes == 1 && d.rowStride == std::int32_t(rowBytes);
    std::vector<std::uint8_t> strip(direct ? 0 : rowBytes * std::size_t(stripRows));
    std::uint32_t stripIndex = 0;
    for (std::int32_t top = 0; top < d.height; top += stripRows, ++stripIndex) {
      // Asked before each strip, so a stop waits for one strip at most.
      if (options.shouldStop && options.shouldStop()) return kCancelled;
      // The last strip may be shorter: 1000 rows in strips of 349 leave 302 for the third.
      const std::int32_t rows = std::min(stripRows, d.height - top);
      std::uint8_t* data = direct ? const_cast<std::uint8_t*>(d.Row(0, top)) : strip.data();
      if (!direct) fill(top, rows, data);
      if (TIFFWriteEncodedStrip(t, stripIndex, data, tmsize_t(rowBytes * std::size_t(rows))) < 0) {
        return TiffFailure("cannot write TIFF");
      }
    }
  }
  // Comes after the strips, as the directory records where each of them lies and how long it is.
  if (!TIFFWriteDirectory(t)) return TiffFailure("cannot write TIFF");
  // Has to happen while the TIFF is open, since closing it also closes the descriptor.
  if (options.sync && fsync(TIFFFileno(t)) != 0) return std::string("cannot write TIFF: ") + std::strerror(errno);
  return "";
}

}  // namespace orvel
