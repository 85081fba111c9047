#include <sys/mman.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "files/band_pool.h"
#include "files/image_files.h"
#include "files/interleave.h"
#include "files/one_line.h"
#include "files/tiff_exif.h"
#include "files/tiff_strips.h"
#include "files/xmp_recipe.h"

namespace orvel {

namespace {

// libtiff reports through process-wide handlers, from the thread that reads
// or writes the file; each thread keeps its last message for the one-line
// reason, as several files may be read and written at once.
std::string& LastTiffError() {
  thread_local std::string message;
  return message;
}

void OnTiffError(const char* module, const char* format, va_list args) {
  const int error = errno;  // of the write that failed, if one did
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  // libtiff's write errors name a scanline, not the reason: the system's
  // words say it ("No space left on device").
  if (error != 0 && std::strstr(text, "Write error") != nullptr) {
    LastTiffError() = std::strerror(error);
    return;
  }
  LastTiffError() = OneLine(module && *module ? std::string(module) + ": " + text : std::string(text));
}

void OnTiffWarning(const char*, const char*, va_list) {}

void InstallTiffHandlers() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    TIFFSetErrorHandler(OnTiffError);
    TIFFSetWarningHandler(OnTiffWarning);
  });
  LastTiffError().clear();
}

std::string TiffFailure(const std::string& what) {
  return LastTiffError().empty() ? what : what + ": " + LastTiffError();
}

// orvel's private tags (the recipe of earlier files, text without a tag of
// its own), known to libtiff for every file it opens.
TIFFExtendProc gParentTagExtender = nullptr;

void ExtendTiffTags(TIFF* tif) {
  static const TIFFFieldInfo kFields[] = {
      {kRecipeTiffTag, -1, -1, TIFF_ASCII, FIELD_CUSTOM, 1, 0, const_cast<char*>("OrvelRecipe")},
      {kTextTiffTag, TIFF_VARIABLE2, TIFF_VARIABLE2, TIFF_UNDEFINED, FIELD_CUSTOM, 1, 1,
       const_cast<char*>("OrvelText")}};
  TIFFMergeFieldInfo(tif, kFields, std::uint32_t(std::size(kFields)));
  if (gParentTagExtender) gParentTagExtender(tif);
}

void InstallTiffTags() {
  static const bool installed = [] {
    gParentTagExtender = TIFFSetTagExtender(ExtendTiffTags);
    return true;
  }();
  (void)installed;
}

// TIFF's text tags and the PNG keywords they stand for.
struct TextTag {
  ttag_t tag;
  const char* key;
};
constexpr TextTag kTextTags[] = {
    {TIFFTAG_IMAGEDESCRIPTION, "Description"}, {TIFFTAG_SOFTWARE, "Software"},
    {TIFFTAG_DATETIME, "Creation Time"},       {TIFFTAG_ARTIST, "Author"},
    {TIFFTAG_COPYRIGHT, "Copyright"},          {TIFFTAG_DOCUMENTNAME, "Title"},
};

// The codes of the compressions orvel writes, and whether the predictor
// (horizontal differencing, of floats' bytes for float samples) goes first.
struct CompressionCode {
  TiffCompression compression;
  std::uint16_t code;
  bool predictor;
};
constexpr CompressionCode kCompressionCodes[] = {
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
TiffCompression OutputCompression(std::uint16_t code) {
  if (code == COMPRESSION_DEFLATE) return TiffCompression::deflate;  // the older code for it
  for (const CompressionCode& c : kCompressionCodes) {
    if (c.code == code) return c.compression;
  }
  return TiffCompression::deflate;
}

// TIFF's DateTime is "YYYY:MM:DD HH:MM:SS"; other creation times are left out.
bool IsTiffDateTime(const std::string& text) {
  static constexpr char kPattern[] = "dddd:dd:dd dd:dd:dd";
  if (text.size() != sizeof kPattern - 1) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (kPattern[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != kPattern[i]) return false;
  }
  return true;
}

// The kinds of text record in the private tag, as PNG's chunks.
struct TextKind {
  const char* name;
  bool compressed, international;
};
constexpr TextKind kTextKinds[] = {
    {"tEXt", false, false}, {"zTXt", true, false}, {"iTXt", false, true}, {"ziTXt", true, true}};

// Where a TIFF holds each text item: the first of each tag's key in that
// tag, the XMP packet in its own, and every other item inside the packet.
struct TiffText {
  std::vector<std::pair<ttag_t, const TextItem*>> tagged;
  const std::string* xmp = nullptr;
  std::vector<const TextItem*> rest;
};

TiffText PlaceTiffText(const Metadata& m) {
  TiffText placed;
  for (const TextItem& item : m.text) {
    if (item.key == kXmpKeyword && !placed.xmp) {
      placed.xmp = &item.value;
    } else {
      placed.rest.push_back(&item);
    }
  }
  for (const TextTag& t : kTextTags) {
    for (auto it = placed.rest.begin(); it != placed.rest.end(); ++it) {
      const TextItem& item = **it;
      if (item.key != t.key || item.value.find('\0') != std::string::npos) continue;
      if (t.tag == TIFFTAG_DATETIME && !IsTiffDateTime(item.value)) continue;
      placed.tagged.emplace_back(t.tag, &item);
      placed.rest.erase(it);
      break;
    }
  }
  return placed;
}

// The records of the private tag, up to the first that is not one.
void UnpackText(const std::uint8_t* data, std::uint32_t size, std::vector<TextItem>& text) {
  std::vector<std::string> fields;
  for (std::uint32_t at = 0; at < size;) {
    const auto* end = static_cast<const std::uint8_t*>(std::memchr(data + at, 0, size - at));
    if (!end) break;
    fields.emplace_back(reinterpret_cast<const char*>(data + at), std::size_t(end - (data + at)));
    at = std::uint32_t(end - data) + 1;
  }
  for (std::size_t i = 0; i + 5 <= fields.size(); i += 5) {
    const TextKind* kind = nullptr;
    for (const TextKind& k : kTextKinds) {
      if (fields[i] == k.name) kind = &k;
    }
    if (!kind || fields[i + 1].empty()) return;
    TextItem item;
    item.compressed = kind->compressed;
    item.international = kind->international;
    item.key = fields[i + 1];
    if (kind->international) {
      item.language = fields[i + 2];
      item.translatedKey = fields[i + 3];
    }
    item.value = fields[i + 4];
    text.push_back(std::move(item));
  }
}

// PNG's cHRM in TIFF's WhitePoint and PrimaryChromaticities (rationals).
constexpr double kChromaticityUnit = 100000;

void ReadTiffChromaticities(TIFF* tif, Metadata& m) {
  float* white = nullptr;
  float* primaries = nullptr;
  if (!TIFFGetField(tif, TIFFTAG_WHITEPOINT, &white) || !TIFFGetField(tif, TIFFTAG_PRIMARYCHROMATICITIES, &primaries) ||
      !white || !primaries) {
    return;
  }
  // Chromaticities lie in 0..1; other values (NaN among them) are no colour.
  for (const float v :
       {white[0], white[1], primaries[0], primaries[1], primaries[2], primaries[3], primaries[4], primaries[5]}) {
    if (!(v >= 0 && v <= 1)) return;
  }
  const auto unit = [](float v) { return std::int32_t(std::lround(double(v) * kChromaticityUnit)); };
  m.chromaticities = Chromaticities{unit(white[0]),     unit(white[1]),     unit(primaries[0]), unit(primaries[1]),
                                    unit(primaries[2]), unit(primaries[3]), unit(primaries[4]), unit(primaries[5])};
}

void SetTiffChromaticities(TIFF* tif, const Chromaticities& c) {
  const auto value = [](std::int32_t v) { return float(double(v) / kChromaticityUnit); };
  float white[2] = {value(c.whiteX), value(c.whiteY)};
  float primaries[6] = {value(c.redX), value(c.redY), value(c.greenX), value(c.greenY), value(c.blueX), value(c.blueY)};
  TIFFSetField(tif, TIFFTAG_WHITEPOINT, white);
  TIFFSetField(tif, TIFFTAG_PRIMARYCHROMATICITIES, primaries);
}

void ReadTiffMetadata(TIFF* tif, Metadata& m) {
  std::uint32_t length = 0;
  void* profile = nullptr;
  if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &length, &profile) && profile) {
    const auto* bytes = static_cast<const std::uint8_t*>(profile);
    m.icc.assign(bytes, bytes + length);
  }
  float x = 0, y = 0;
  if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x) && TIFFGetField(tif, TIFFTAG_YRESOLUTION, &y)) {
    std::uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    m.resolution = Resolution{x, y,
                              unit == RESUNIT_CENTIMETER ? ResolutionUnit::centimetre
                              : unit == RESUNIT_NONE     ? ResolutionUnit::none
                                                         : ResolutionUnit::inch};
  }
  for (const TextTag& t : kTextTags) {
    char* text = nullptr;
    if (!TIFFGetField(tif, t.tag, &text) || !text) continue;
    TextItem item;
    item.key = t.key;
    item.value = text;
    m.text.push_back(std::move(item));
  }
  std::uint32_t textSize = 0;
  void* text = nullptr;
  if (TIFFGetField(tif, kTextTiffTag, &textSize, &text) && text) {
    UnpackText(static_cast<const std::uint8_t*>(text), textSize, m.text);
  }
  std::uint32_t xmpSize = 0;
  void* xmp = nullptr;
  if (TIFFGetField(tif, TIFFTAG_XMLPACKET, &xmpSize, &xmp) && xmp && xmpSize > 0) {
    TextItem item;
    item.key = kXmpKeyword;
    item.value.assign(static_cast<const char*>(xmp), xmpSize);
    item.international = true;  // as PNG holds it: iTXt
    TakeRecipe(item.value, m.recipe);
    TakeText(item.value, m.text);
    if (!item.value.empty()) m.text.push_back(std::move(item));
  }
  // Earlier files, and those whose packet could not take it, have the
  // recipe in the private tag.
  char* recipe = nullptr;
  if (m.recipe.empty() && TIFFGetField(tif, kRecipeTiffTag, &recipe) && recipe) m.recipe = recipe;
  std::uint16_t orientation = ORIENTATION_TOPLEFT;
  if (TIFFGetField(tif, TIFFTAG_ORIENTATION, &orientation) && orientation >= ORIENTATION_TOPLEFT &&
      orientation <= ORIENTATION_LEFTBOT) {
    m.orientation = orientation;
  }
  std::uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  m.tiffCompression = OutputCompression(compression);
  ReadTiffChromaticities(tif, m);
}

void SetTiffMetadata(TIFF* tif, const Metadata& m, const TiffExifTags& exif) {
  if (!m.icc.empty()) TIFFSetField(tif, TIFFTAG_ICCPROFILE, std::uint32_t(m.icc.size()), m.icc.data());
  if (m.chromaticities) SetTiffChromaticities(tif, *m.chromaticities);
  if (m.resolution) {
    const Resolution& r = *m.resolution;
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(r.x));
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(r.y));
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT,
                 std::uint16_t(r.unit == ResolutionUnit::inch         ? RESUNIT_INCH
                               : r.unit == ResolutionUnit::centimetre ? RESUNIT_CENTIMETER
                                                                      : RESUNIT_NONE));
  }
  const TiffText text = PlaceTiffText(m);
  for (const auto& [tag, item] : text.tagged) TIFFSetField(tif, tag, item->value.c_str());
  // XMP in its own tag, where TIFF readers look for it, with the recipe and
  // the other text in it: a private tag would make every libtiff reader
  // warn of a tag it does not know. Only a packet that cannot take the
  // recipe leaves it there (the text is then left out, with a warning).
  bool recipeInXmp = false;
  std::string packet = XmpWithRecipe(text.xmp, m.recipe, &recipeInXmp);
  packet = XmpWithText(packet.empty() ? nullptr : &packet, text.rest);
  if (!packet.empty()) TIFFSetField(tif, TIFFTAG_XMLPACKET, std::uint32_t(packet.size()), packet.data());
  if (!m.recipe.empty() && !recipeInXmp) TIFFSetField(tif, kRecipeTiffTag, m.recipe.c_str());
  if (!exif.make.empty()) TIFFSetField(tif, TIFFTAG_MAKE, exif.make.c_str());
  if (!exif.model.empty()) TIFFSetField(tif, TIFFTAG_MODEL, exif.model.c_str());
  if (exif.exifOffset) TIFFSetField(tif, TIFFTAG_EXIFIFD, exif.exifOffset);
  if (exif.gpsOffset) TIFFSetField(tif, TIFFTAG_GPSIFD, exif.gpsOffset);
  // The picture's own, else its Exif's (as a PNG or JPEG shows it).
  const std::uint16_t orientation = m.orientation != ORIENTATION_TOPLEFT ? m.orientation : exif.orientation;
  if (orientation > ORIENTATION_TOPLEFT && orientation <= ORIENTATION_LEFTBOT) {
    TIFFSetField(tif, TIFFTAG_ORIENTATION, orientation);
  }
}

struct TiffCloser {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

constexpr const char kDuotoneInk[] = "Duotone";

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

}  // namespace

std::vector<std::string> TiffTextLeftOut(const Metadata& m) {
  const TiffText text = PlaceTiffText(m);
  std::vector<std::string> keys;
  if (!XmpCanTake(text.xmp)) {
    for (const TextItem* item : text.rest) keys.push_back(item->key);
  }
  return keys;
}

std::string CheckTiffHolds(const Picture& picture) {
  if (picture.document.planes > 65535) return "TIFF holds at most 65535 planes";
  return "";
}

namespace {

// What a file's tags say about its samples.
struct TiffLayout {
  std::uint32_t width = 0, height = 0;
  std::uint16_t bits = 1, samples = 1, format = SAMPLEFORMAT_UINT, photometric = 0, planar = PLANARCONFIG_CONTIG;
};

// Reads the layout and refuses sizes and sample kinds the host does not take.
[[nodiscard]] std::string ReadLayout(TIFF* tif, TiffLayout& l) {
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
  return "";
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

[[nodiscard]] std::string ReadMode(TIFF* tif, const TiffLayout& l, TiffMode& m) {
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
  return "";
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

[[nodiscard]] std::string ReadTiles(TIFF* tif, const TiffLayout& l, const TiffMode& m, host::Document& d) {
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
  return "";
}

[[nodiscard]] std::string ReadScanlines(TIFF* tif, const TiffLayout& l, const TiffMode& m, host::Document& d) {
  std::vector<std::uint8_t> line(std::size_t(TIFFScanlineSize(tif)));
  const std::int32_t passes = l.planar == PLANARCONFIG_SEPARATE ? l.samples : 1;
  for (std::int32_t pass = 0; pass < passes; ++pass) {
    for (std::uint32_t y = 0; y < l.height; ++y) {
      if (TIFFReadScanline(tif, line.data(), y, std::uint16_t(pass)) < 0) return TiffFailure("corrupt TIFF file");
      DecodeRow(line.data(), l, m, pass, d.width, 0, std::int32_t(y), d);
    }
  }
  return "";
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

std::string ReadTiff(Bytes file, Picture& picture, const MemoryBudget& budget) {
  return ReadTiffPage(file, picture, budget, 0);
}

std::string ReadTiffPage(Bytes file, Picture& picture, const MemoryBudget& budget, std::int32_t page) {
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
  std::string problem = ReadLayout(tif.get(), layout);
  if (problem.empty()) problem = ReadMode(tif.get(), layout, mode);
  if (!problem.empty()) return problem;

  picture.mode = mode.mode;
  picture.modePlanes = mode.modePlanes;
  ReadTiffMetadata(tif.get(), picture.metadata);
  picture.extras.assign(std::size_t(layout.samples - mode.modePlanes), ExtraKind::data);
  ReadExtraKinds(tif.get(), picture);
  const Claim claim{layout.width, layout.height, layout.samples, layout.bits};
  const std::uint64_t work =
      std::uint64_t(TIFFIsTiled(tif.get()) ? TIFFTileSize64(tif.get()) : TIFFScanlineSize64(tif.get()));
  if (!(problem = CheckClaim(claim, claim.SampleBytes(), file.size(), MaxExpansion(tif.get()), budget, work)).empty()) {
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
  if (problem.empty()) picture.metadata.exif = ReadTiffExif(tif.get());
  picture.metadata.pages = pages;
  return problem;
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

[[nodiscard]] std::string WriteStrips(TIFF* t, const Picture& picture, const WriteOptions& options,
                                      std::int32_t stripRows) {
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
    const std::string problem =
        WriteCompressedStrips(t, coding, d.height, stripRows, fill, threads, options.shouldStop);
    if (problem == kCancelled) return problem;
    if (!problem.empty()) return "cannot write TIFF: " + (LastTiffError().empty() ? problem : LastTiffError());
    return "";
  }
  // A single plane is written straight from the document: its rows follow
  // each other, as a strip's do. libtiff leaves an uncompressed strip in
  // native byte order untouched (a compressed one it changes).
  const bool direct = !compressed && d.planes == 1 && d.rowStride == std::int32_t(rowBytes);
  const auto writeStrip = [&](std::int32_t index, const std::uint8_t* data) -> std::string {
    const std::int32_t rows = std::min(stripRows, d.height - index * stripRows);
    if (TIFFWriteEncodedStrip(t, std::uint32_t(index), const_cast<std::uint8_t*>(data),
                              tmsize_t(rowBytes * std::size_t(rows))) < 0) {
      return TiffFailure("cannot write TIFF");
    }
    return "";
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
      return std::string();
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
    if (std::string problem = writeStrip(std::int32_t(stripIndex), data); !problem.empty()) return problem;
  }
  return "";
}

}  // namespace

std::string WriteTiff(int fd, const std::string& name, const Picture& picture, const WriteOptions& options) {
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
  const std::string problem = WriteStrips(t, picture, options, stripRows);
  if (!problem.empty()) return problem;
  if (!TIFFWriteDirectory(t)) return TiffFailure("cannot write TIFF");
  if (options.sync && fsync(TIFFFileno(t)) != 0) return std::string("cannot write TIFF: ") + std::strerror(errno);
  return "";
}

}  // namespace orvel
