// What travels from an input picture to the output beside its samples, and
// the recipe orvel writes into every picture it makes.
#pragma once

#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvel {

// Where a picture holds its recipe: PNG's text keyword, and a private TIFF
// tag (ASCII) in the range TIFF leaves to applications.
constexpr const char* kRecipeKeyword = "orvel recipe";
constexpr std::uint32_t kRecipeTiffTag = 65421;
// Where earlier TIFF files hold the text items that have no tag of their
// own (still read; they now go into the XMP packet, xmp_recipe.h), bytes:
// records of five fields, each ended by a zero byte: the PNG chunk it came
// from or would go to (tEXt, zTXt, iTXt, or ziTXt for a compressed iTXt),
// the keyword, the language, the translated keyword, and the text.
constexpr std::uint32_t kTextTiffTag = 65422;
// Where a format has no named place for it (a JPEG or netpbm comment), the
// recipe is the text that starts as every recording does.
constexpr std::string_view kRecipeStart = "orvel-recording ";
// An XMP packet travels as the text item under PNG's keyword for it.
constexpr const char* kXmpKeyword = "XML:com.adobe.xmp";

// TIFF's lossless compressions orvel writes.
enum class TiffCompression { none, lzw, deflate, packbits, zstd, lzma };
// Their names for --compress and recipes, in the same order.
constexpr const char* kTiffCompressionNames[] = {"none", "lzw", "deflate", "packbits", "zstd", "lzma"};
static_assert(std::size(kTiffCompressionNames) == std::size_t(TiffCompression::lzma) + 1);

enum class ResolutionUnit { none, inch, centimetre };

// Pixels per unit, as TIFF holds them; a PNG's pixels per metre become
// pixels per centimetre.
struct Resolution {
  double x = 0, y = 0;
  ResolutionUnit unit = ResolutionUnit::none;
};

// A text item under PNG's keywords ("Description", "Software", "Creation
// Time", "Author", "Copyright", "Title", or any other). TIFF holds the first
// six in its own tags and the rest in a private one.
struct TextItem {
  std::string key, value;
  bool compressed = false;     // zTXt, or a compressed iTXt
  bool international = false;  // iTXt: UTF-8, with a language and a translated key
  std::string language, translatedKey;
};

// An OpenEXR header attribute other than text (chromaticities, exposure,
// ...) as the format stores it: its type's name and its value's bytes.
struct ExrAttribute {
  std::string name, type;
  std::vector<std::uint8_t> value;
};

// The CIE xy chromaticities of the white point and the three primaries, in
// units of 1/100000 as PNG's cHRM holds them.
struct Chromaticities {
  std::int32_t whiteX = 0, whiteY = 0, redX = 0, redY = 0, greenX = 0, greenY = 0, blueX = 0, blueY = 0;
  bool operator==(const Chromaticities&) const = default;
};

// An OpenEXR channel the filter does not take (a depth, an object's ID),
// carried as the file held it: its samples row after row, in its own type
// (Imf::PixelType: 0 unsigned int, 1 half, 2 float) and sampling.
struct ExrChannel {
  std::string name;
  std::int32_t type = 1;
  std::int32_t xSampling = 1, ySampling = 1;
  bool linear = false;
  std::vector<std::uint8_t> samples;
};

// Where an OpenEXR picture lies: its data window's first pixel and the
// display window, as corners.
struct ExrWindows {
  std::int32_t dataX = 0, dataY = 0;
  std::int32_t displayMinX = 0, displayMinY = 0, displayMaxX = 0, displayMaxY = 0;
};

struct Metadata {
  std::vector<std::uint8_t> icc;  // the ICC profile; empty: none
  std::string iccName;            // PNG names its profile
  // How the samples map to light, as PNG says it: the file's gamma (gAMA,
  // in units of 1/100000: 45455 for 1/2.2, 100000 for linear samples), the
  // chromaticities (cHRM, and TIFF's WhitePoint and PrimaryChromaticities),
  // and sRGB's rendering intent (0 to 3) when the samples are sRGB.
  std::optional<std::int32_t> gamma;
  std::optional<Chromaticities> chromaticities;
  std::optional<std::int32_t> srgbIntent;
  std::optional<Resolution> resolution;
  std::vector<TextItem> text;
  // Exif as PNG's eXIf chunk holds it (a TIFF-structured block, as after
  // JPEG's "Exif\0\0").
  std::vector<std::uint8_t> exif;
  // A TIFF input's compression if orvel writes it; for any other (JPEG,
  // WebP, ... ) deflate, as a lossy one would lose more at every run.
  std::optional<TiffCompression> tiffCompression;
  // TIFF's Orientation (1: the first row is the top, its first pixel the
  // left; 2 to 8 mirror and turn it). The samples stay as stored and the tag
  // goes with them, so viewers show the output as they show the input.
  std::uint16_t orientation = 1;
  // An OpenEXR input's other attributes, for an OpenEXR output.
  std::vector<ExrAttribute> exrAttributes;
  // An OpenEXR input's other channels and its windows, for an OpenEXR output.
  std::vector<ExrChannel> exrChannels;
  std::optional<ExrWindows> exrWindows;
  // The pages of the file the picture was read from (a TIFF's), of which
  // the picture is one: an output holds one page.
  std::int32_t pages = 1;
  // The recipe of the run that made the picture (recording.h); written by
  // every format orvel writes, never carried over from an input.
  std::string recipe;
};

}  // namespace orvel
