#include "files/tiff_metadata.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "files/image_files.h"
#include "files/tiff_library.h"
#include "files/xmp_recipe.h"

namespace orvel {

namespace {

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

}  // namespace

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

std::vector<std::string> TiffTextLeftOut(const Metadata& m) {
  const TiffText text = PlaceTiffText(m);
  std::vector<std::string> keys;
  if (!XmpCanTake(text.xmp)) {
    for (const TextItem* item : text.rest) keys.push_back(item->key);
  }
  return keys;
}

}  // namespace orvel
