// TIFF files as other readers expect them: float Lab on L* 0..100 with a*
// and b* around 0, separated files whose channels add up, so libtiff has
// nothing to warn about, and XMP in its own tag.
#include <tiffio.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "test_support.h"

namespace {

using clitest::RunOrvel;
using clitest::ScratchDir;

std::string gWarnings;

// libtiff reports some doubts about a file as errors that start "Warning".
void KeepWarning(const char* module, const char* format, va_list args) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  gWarnings += std::string(module ? module : "") + ": " + text + "\n";
}

// The first row of a contiguous TIFF, with what libtiff warned while reading it.
std::vector<std::uint8_t> FirstRow(const std::string& path) {
  gWarnings.clear();
  const TIFFErrorHandler previousWarning = TIFFSetWarningHandler(KeepWarning);
  const TIFFErrorHandler previousError = TIFFSetErrorHandler(KeepWarning);
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  std::vector<std::uint8_t> row;
  if (tif) {
    row.resize(std::size_t(TIFFScanlineSize(tif)));
    if (TIFFReadScanline(tif, row.data(), 0, 0) < 0) row.clear();
    TIFFClose(tif);
  }
  TIFFSetWarningHandler(previousWarning);
  TIFFSetErrorHandler(previousError);
  return row;
}

TEST(TiffLayout, FloatLabHoldsLStarAndSignedChroma) {
  ScratchDir dir;
  const auto run = RunOrvel(
      {"render", "--size", "16x8", "--mode", "lab", "--depth", "32", "--seed", "6", "-o", dir.Path("lab.tif")});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::uint8_t> row = FirstRow(dir.Path("lab.tif"));
  ASSERT_EQ(row.size(), 16u * 3 * 4);
  float highest = 0;
  for (std::size_t x = 0; x < 16; ++x) {
    float lab[3];
    std::memcpy(lab, row.data() + x * 12, 12);
    EXPECT_GE(lab[0], 0.0f);
    EXPECT_LE(lab[0], 100.0f);
    highest = std::max(highest, lab[0]);
    // The plain filter at 32 bits writes noise into every plane: a* and b*
    // then span the signed range around 0.
    EXPECT_GE(lab[1], -128.0f);
    EXPECT_LE(lab[1], 128.0f);
  }
  EXPECT_GT(highest, 1.0f) << "L* looks like 0..1";

  const auto white = RunOrvel({"render", "--size", "4x4", "--mode", "lab", "--depth", "32", "--area", "0,0,1,1",
                               "--seed", "6", "-o", dir.Path("white.tif")});
  ASSERT_EQ(white.status, 0) << white.err;
  const std::vector<std::uint8_t> canvas = FirstRow(dir.Path("white.tif"));
  ASSERT_EQ(canvas.size(), 4u * 12);
  float lab[3];
  std::memcpy(lab, canvas.data() + 12, 12);  // outside the area: the white canvas
  EXPECT_EQ(lab[0], 100.0f);
  EXPECT_EQ(lab[1], 0.0f);
  EXPECT_EQ(lab[2], 0.0f);
}

TEST(TiffLayout, SeparatedFilesGiveLibtiffNothingToWarnAbout) {
  ScratchDir dir;
  for (const char* mode : {"multichannel:2", "multichannel:5", "multichannel:9", "duotone", "cmyk"}) {
    for (const char* extras : {"0", "1"}) {
      if (std::string(mode).rfind("multichannel", 0) == 0 && std::string(extras) == "1") continue;
      const auto run = RunOrvel({"render", "--size", "8x4", "--mode", mode, "--extra-planes", extras, "--seed", "1",
                                 "-o", dir.Path("s.tif")});
      ASSERT_EQ(run.status, 0) << mode << ": " << run.err;
      EXPECT_FALSE(FirstRow(dir.Path("s.tif")).empty()) << mode;
      EXPECT_EQ(gWarnings, "") << mode << " with " << extras << " extra planes";
    }
  }
}

// XMP in the XMP tag, with the recipe in it where the packet can take one,
// so that no private tag makes other readers warn.
TEST(TiffLayout, XmpGoesInItsOwnTagWithTheRecipe) {
  const struct {
    const char* name;
    std::string packet;  // the input's, or none
    bool recipeInPacket;
  } cases[] = {
      {"no packet", "", true},
      {"a packet with an RDF end",
       "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
       "</rdf:RDF></x:xmpmeta>",
       true},
      {"a packet without one", "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    orvel::Picture picture = clitest::RandomPicture(orvel::Mode::grey, 1, 0, 8, 4, 8, 1);
    if (!c.packet.empty()) {
      orvel::TextItem xmp;
      xmp.key = orvel::kXmpKeyword;
      xmp.value = c.packet;
      xmp.international = true;
      picture.metadata.text = {xmp};
    }
    ASSERT_EQ(clitest::WritePictureFile(dir.Path("in.png"), picture), "");
    const auto run = RunOrvel({"difference", dir.Path("in.png"), "--seed", "1", "-o", dir.Path("out.tif")});
    ASSERT_EQ(run.status, 0) << run.err;
    TIFF* tif = TIFFOpen(dir.Path("out.tif").c_str(), "r");
    ASSERT_NE(tif, nullptr);
    std::uint32_t size = 0;
    void* data = nullptr;
    std::string written;
    if (TIFFGetField(tif, TIFFTAG_XMLPACKET, &size, &data)) written.assign(static_cast<const char*>(data), size);
    TIFFClose(tif);
    EXPECT_EQ(written.find("<orvel:recipe>orvel-recording ") != std::string::npos, c.recipeInPacket) << written;
    if (!c.packet.empty() && !c.recipeInPacket) {
      EXPECT_EQ(written, c.packet);
    }
    // Read back, the packet is the input's again and the recipe is found.
    orvel::Picture back;
    ASSERT_EQ(orvel::ReadPicture(dir.Path("out.tif"), back).reason, "");
    EXPECT_EQ(back.metadata.recipe.rfind("orvel-recording ", 0), 0u);
    std::string packet;
    for (const orvel::TextItem& item : back.metadata.text)
      packet = item.key == orvel::kXmpKeyword ? item.value : packet;
    EXPECT_EQ(packet, c.packet);
  }
}

}  // namespace

namespace {

// The tags of a classic TIFF's first directory, read from its bytes.
std::vector<std::uint32_t> FirstDirectoryTags(const std::string& bytes) {
  const bool little = bytes.rfind("II", 0) == 0;
  const auto number = [&](std::size_t at, int size) {
    std::uint32_t v = 0;
    for (int i = 0; i < size; ++i) {
      const std::uint8_t b = std::uint8_t(bytes[at + std::size_t(little ? size - 1 - i : i)]);
      v = v << 8 | b;
    }
    return v;
  };
  std::vector<std::uint32_t> tags;
  const std::uint32_t first = number(4, 4);
  for (std::uint32_t i = 0, count = number(first, 2); i < count; ++i) tags.push_back(number(first + 2 + 12 * i, 2));
  return tags;
}

orvel::TextItem TextOf(const char* key, const char* value, bool compressed, bool international) {
  orvel::TextItem t;
  t.key = key;
  t.value = value;
  t.compressed = compressed;
  t.international = international;
  if (international) t.language = "de", t.translatedKey = "Quelle";
  return t;
}

}  // namespace

// Text without a TIFF tag of its own (ImageMagick writes date:create into
// every PNG) goes into the XMP packet, where readers look, and comes back
// out of it as it went in; no private tag makes libtiff readers warn. Files
// of earlier versions, with the private tag, still read.
TEST(TiffLayout, TextWithoutATagGoesIntoXmp) {
  ScratchDir dir;
  orvel::Picture picture = clitest::RandomPicture(orvel::Mode::rgb, 3, 0, 8, 4, 8, 1);
  const std::vector<orvel::TextItem> text = {TextOf("date:create", "2026-12-24T10:00:00+00:00", false, false),
                                             TextOf("Comment", "a & b < c", true, false),
                                             TextOf("Source", "Scanner \xC3\xBC", true, true)};
  picture.metadata.text = text;
  ASSERT_EQ(clitest::WritePictureFile(dir.Path("in.png"), picture), "");
  const auto run = RunOrvel({"difference", dir.Path("in.png"), "--seed", "1", "-q", "-o", dir.Path("out.tif")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const std::string bytes = clitest::ReadBytes(dir.Path("out.tif"));
  const std::vector<std::uint32_t> tags = FirstDirectoryTags(bytes);
  for (const std::uint32_t tag : tags) EXPECT_LT(tag, 65000u) << "a private tag: " << tag;
  EXPECT_NE(std::find(tags.begin(), tags.end(), 700u), tags.end()) << "no XMP";
  EXPECT_NE(bytes.find("date:create"), std::string::npos);
  orvel::Picture back;
  ASSERT_EQ(orvel::ReadPicture(dir.Path("out.tif"), back).reason, "");
  ASSERT_EQ(back.metadata.text.size(), text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const orvel::TextItem& got = back.metadata.text[i];
    EXPECT_EQ(got.key, text[i].key);
    EXPECT_EQ(got.value, text[i].value);
    EXPECT_EQ(got.compressed, text[i].compressed) << got.key;
    EXPECT_EQ(got.international, text[i].international) << got.key;
    EXPECT_EQ(got.language + got.translatedKey, text[i].language + text[i].translatedKey) << got.key;
  }
  EXPECT_FALSE(back.metadata.recipe.empty());

  // A file of an earlier version: the records in the private tag 65422.
  const std::string old = dir.Path("old.tif");
  TIFF* tif = TIFFOpen(old.c_str(), "w");
  ASSERT_NE(tif, nullptr);
  static const TIFFFieldInfo kOldText[] = {
      {65422, TIFF_VARIABLE2, TIFF_VARIABLE2, TIFF_UNDEFINED, FIELD_CUSTOM, 1, 1, const_cast<char*>("OldText")}};
  TIFFMergeFieldInfo(tif, kOldText, 1);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, std::uint32_t(2));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, std::uint32_t(1));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, std::uint16_t(8));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, std::uint16_t(1));
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, std::uint16_t(PHOTOMETRIC_MINISBLACK));
  using namespace std::string_literals;
  const std::string records = "zTXt\0Comment\0\0\0old words\0"s;
  TIFFSetField(tif, 65422, std::uint32_t(records.size()), records.data());
  std::uint8_t row[2] = {1, 2};
  ASSERT_GE(TIFFWriteScanline(tif, row, 0, 0), 0);
  TIFFClose(tif);
  orvel::Picture earlier;
  ASSERT_EQ(orvel::ReadPicture(old, earlier).reason, "");
  ASSERT_EQ(earlier.metadata.text.size(), 1u);
  EXPECT_EQ(earlier.metadata.text[0].key, "Comment");
  EXPECT_EQ(earlier.metadata.text[0].value, "old words");
  EXPECT_TRUE(earlier.metadata.text[0].compressed);
}
