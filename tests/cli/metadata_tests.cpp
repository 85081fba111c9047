// Metadata travels from input to output: ICC profile, resolution, text,
// XMP, Exif and a TIFF's compression, as far as the output format holds
// them; --strip writes none of it.
#include <fcntl.h>
#include <tiffio.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <utility>

#include <libexif/exif-data.h>

#include "files/image_files.h"
#include "test_support.h"

namespace {

using namespace orvel;
using clitest::RunOrvel;
using clitest::ScratchDir;

// A profile libpng takes: a header for an RGB display, no tags, and some
// bytes after it (libpng refuses a profile whose compressed chunk is tiny).
std::vector<std::uint8_t> RgbProfile() {
  std::vector<std::uint8_t> p(200, 0);
  for (std::size_t i = 132; i < p.size(); ++i) p[i] = std::uint8_t(i * 7);
  auto put = [&p](std::size_t at, const char* four) { std::memcpy(p.data() + at, four, 4); };
  p[3] = 200;   // size
  p[8] = 0x02;  // version 2.1
  p[9] = 0x10;
  put(12, "mntr");
  put(16, "RGB ");
  put(20, "XYZ ");
  put(36, "acsp");
  const std::uint8_t d50[12] = {0, 0, 0xF6, 0xD6, 0, 1, 0, 0, 0, 0, 0xD3, 0x2D};
  std::memcpy(p.data() + 68, d50, 12);
  return p;
}

TextItem Text(const char* key, const char* value, bool compressed = false, bool international = false) {
  TextItem t;
  t.key = key;
  t.value = value;
  t.compressed = compressed;
  t.international = international;
  if (international) {
    t.language = "fr";
    t.translatedKey = "Titre";
  }
  return t;
}

// A packet as XMP tools write one; `properties` false: one without any,
// that can take nothing more.
TextItem Xmp(bool properties = true) {
  TextItem t =
      Text(kXmpKeyword, properties ? "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                                     "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                                     "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
                                     "<dc:format>image/png</dc:format></rdf:Description></rdf:RDF></x:xmpmeta>"
                                   : "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>");
  t.international = true;
  return t;
}

// A big-endian Exif block as cameras write one: a first directory with
// Make, Model and (in a PNG's) Orientation, pointing to an Exif directory and
// a GPS one.
struct ExifTag {
  std::uint16_t tag, type;
  std::uint32_t count;
  std::vector<std::uint8_t> value;  // big-endian
};

std::vector<std::uint8_t> BigEndian(std::initializer_list<std::uint32_t> words, int bytes) {
  std::vector<std::uint8_t> out;
  for (std::uint32_t w : words) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(std::uint8_t(w >> (8 * i)));
  }
  return out;
}

ExifTag Ascii(std::uint16_t tag, const std::string& text) {
  return {tag, 2, std::uint32_t(text.size() + 1),
          std::vector<std::uint8_t>(text.c_str(), text.c_str() + text.size() + 1)};
}

std::vector<std::uint8_t> ExifBlock(bool withOrientation) {
  std::vector<ExifTag> first = {Ascii(271, "Canon"), Ascii(272, "EOS 5")};
  if (withOrientation) first.push_back({274, 3, 1, BigEndian({6}, 2)});
  const std::vector<ExifTag> exif = {
      {33434, 5, 1, BigEndian({1, 250}, 4)},                                        // ExposureTime
      {33437, 5, 1, BigEndian({28, 10}, 4)},                                        // FNumber
      {34855, 3, 1, BigEndian({400}, 2)},                                           // ISOSpeedRatings
      {36864, 7, 4, {'0', '2', '3', '1'}},                                          // ExifVersion
      Ascii(36867, "2026:12:24 10:00:00"),                                          // DateTimeOriginal
      {37510, 7, 13, {'A', 'S', 'C', 'I', 'I', 0, 0, 0, 'h', 'e', 'l', 'l', 'o'}},  // UserComment
      {40962, 4, 1, BigEndian({640}, 4)},                                           // PixelXDimension
      {49152, 3, 2, BigEndian({5, 6}, 2)},                                          // one libtiff does not know
  };
  const std::vector<ExifTag> gps = {
      {0, 1, 4, {2, 3, 0, 0}},                          // GPSVersionID
      Ascii(1, "N"),                                    // GPSLatitudeRef
      {2, 5, 3, BigEndian({52, 1, 30, 1, 15, 10}, 4)},  // GPSLatitude
  };
  // Directories one after another, each followed by its values that do not
  // fit in an entry.
  std::vector<std::uint8_t> out = {'M', 'M', 0, 42, 0, 0, 0, 8};
  const auto size = [](const std::vector<ExifTag>& tags, int pointers) {
    std::size_t n = 2 + 12 * (tags.size() + pointers) + 4;
    for (const ExifTag& t : tags) n += t.value.size() > 4 ? t.value.size() : 0;
    return std::uint32_t(n);
  };
  const std::uint32_t exifAt = 8 + size(first, 2), gpsAt = exifAt + size(exif, 0);
  first.push_back({34665, 4, 1, BigEndian({exifAt}, 4)});
  first.push_back({34853, 4, 1, BigEndian({gpsAt}, 4)});
  for (const std::vector<ExifTag>* tags : {&std::as_const(first), &exif, &gps}) {
    const std::uint32_t start = std::uint32_t(out.size());
    std::uint32_t data = start + 2 + 12 * std::uint32_t(tags->size()) + 4;
    std::vector<std::uint8_t> values;
    const auto append = [&out](const std::vector<std::uint8_t>& v) { out.insert(out.end(), v.begin(), v.end()); };
    append(BigEndian({std::uint32_t(tags->size())}, 2));
    for (const ExifTag& t : *tags) {
      append(BigEndian({t.tag, t.type}, 2));
      append(BigEndian({t.count}, 4));
      std::vector<std::uint8_t> field = t.value;
      if (field.size() > 4) {
        values.insert(values.end(), field.begin(), field.end());
        field = BigEndian({data}, 4);
        data += std::uint32_t(t.value.size());
      }
      field.resize(4, 0);
      append(field);
    }
    append(BigEndian({0}, 4));
    append(values);
  }
  return out;
}

// What a reader of Exif sees in the block: each entry's directory, tag and
// value, whatever its byte order and layout.
std::string ExifSummary(const std::vector<std::uint8_t>& block) {
  if (block.empty()) return "none";
  std::vector<std::uint8_t> bytes = {'E', 'x', 'i', 'f', 0, 0};
  bytes.insert(bytes.end(), block.begin(), block.end());
  ExifData* d = exif_data_new();
  exif_data_unset_option(d, EXIF_DATA_OPTION_IGNORE_UNKNOWN_TAGS);
  exif_data_unset_option(d, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
  exif_data_load_data(d, bytes.data(), unsigned(bytes.size()));
  std::vector<std::string> lines;
  for (int ifd = 0; ifd < EXIF_IFD_COUNT; ++ifd) {
    for (unsigned i = 0; i < d->ifd[ifd]->count; ++i) {
      ExifEntry* e = d->ifd[ifd]->entries[i];
      char value[256] = {};
      exif_entry_get_value(e, value, sizeof value);
      lines.push_back(std::string(exif_ifd_get_name(ExifIfd(ifd))) + " " + std::to_string(e->tag) + " = " + value);
    }
  }
  exif_data_unref(d);
  std::sort(lines.begin(), lines.end());
  std::string text;
  for (const std::string& line : lines) text += line + "; ";
  return text;
}

Metadata PngMetadata() {
  Metadata m;
  m.icc = RgbProfile();
  m.iccName = "test profile";
  m.resolution = Resolution{118.11, 59.06, ResolutionUnit::centimetre};
  m.text = {Text("Description", "clouds over the sea"), Text("Comment", "squeezed words", true),
            Text("Title", "Nuages \xC3\xA9t\xC3\xA9", false, true), Xmp()};
  m.exif = ExifBlock(true);
  return m;
}

// What JPEG holds: comments, XMP and Exif segments, a whole-number density.
Metadata JpegMetadata() {
  Metadata m;
  m.icc = RgbProfile();
  m.resolution = Resolution{300, 150, ResolutionUnit::inch};
  m.text = {Xmp(), Text("Comment", "a note")};
  m.exif = ExifBlock(true);
  return m;
}

// Little-endian floats, as OpenEXR stores them.
std::vector<std::uint8_t> Floats(std::initializer_list<float> values) {
  std::vector<std::uint8_t> out;
  for (const float v : values) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &v, 4);
    for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(bits >> (8 * i)));
  }
  return out;
}

// What OpenEXR holds: string attributes (read in name order), a density, and
// other attributes as their bytes.
Metadata ExrMetadata() {
  Metadata m;
  m.resolution = Resolution{300, 150, ResolutionUnit::inch};
  m.text = {Text("Software", "a renderer"), Text("Creation Time", "2026:12:24 10:00:00"),
            Text("Description", "a render"), Text("Author", "someone")};
  m.exrAttributes = {
      {"chromaticities", "chromaticities", Floats({0.64f, 0.33f, 0.3f, 0.6f, 0.15f, 0.06f, 0.3127f, 0.329f})},
      {"expTime", "float", Floats({0.01f})}};
  return m;
}

Metadata TiffMetadata() {
  Metadata m;
  m.icc = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  m.resolution = Resolution{300, 150, ResolutionUnit::inch};
  m.text = {Text("Description", "a photo"), Text("Software", "a camera"), Text("Creation Time", "2026:12:24 10:00:00"),
            Text("Author", "someone"), Text("Copyright", "theirs"),
            // No tag of its own: kept in orvel's.
            Text("Comment", "mot \xC3\xA0 mot", true, true), Text("Source", "a scanner")};
  m.exif = ExifBlock(false);
  m.tiffCompression = TiffCompression::lzw;
  m.orientation = 6;  // shown turned a quarter clockwise
  return m;
}

std::string Describe(const Metadata& m) {
  std::ostringstream out;
  out << "icc " << m.icc.size() << " '" << m.iccName << "'";
  if (m.resolution) {
    out << " res " << std::lround(m.resolution->x * 100) << "," << std::lround(m.resolution->y * 100) << " unit "
        << int(m.resolution->unit);
  }
  for (const TextItem& t : m.text) {
    out << " [" << t.key << "=" << t.value << (t.compressed ? " z" : "") << (t.international ? " i " : "") << t.language
        << t.translatedKey << "]";
  }
  out << " exif " << ExifSummary(m.exif);
  for (const ExrAttribute& a : m.exrAttributes) {
    out << " {" << a.name << " " << a.type << " " << a.value.size() << (a.value == Floats({0.01f}) ? " 0.01" : "")
        << "}";
  }
  if (m.tiffCompression) out << " compression " << int(*m.tiffCompression);
  if (m.orientation != 1) out << " orientation " << m.orientation;
  return out.str();
}

struct MetadataCase {
  const char* name;
  const char* input;
  const char* output;
  Metadata given;
  std::vector<std::string> extraArgs;
  Metadata expected;  // icc contents compared too
  std::int32_t bits = 8;
};

Metadata Without(Metadata m, bool keepIcc, bool keepExif, std::vector<std::string> keys) {
  if (!keepIcc) m.icc.clear(), m.iccName.clear();
  if (!keepExif) m.exif.clear();
  std::vector<TextItem> kept;
  for (const TextItem& t : m.text) {
    if (std::find(keys.begin(), keys.end(), t.key) != keys.end()) kept.push_back(t);
  }
  m.text = kept;
  return m;
}

TEST(Metadata, TravelsAsFarAsTheOutputHoldsIt) {
  ScratchDir dir;
  Metadata pngToTiff = Without(PngMetadata(), true, false, {});
  pngToTiff.iccName.clear();
  // The first directory's Orientation becomes the TIFF's own tag.
  pngToTiff.exif = ExifBlock(false);
  pngToTiff.orientation = 6;
  // Those with a tag of their own in it first, as plain text.
  pngToTiff.text = {Text("Description", "clouds over the sea"), Text("Title", "Nuages \xC3\xA9t\xC3\xA9"),
                    Text("Comment", "squeezed words", true), Xmp()};
  pngToTiff.tiffCompression = TiffCompression::none;
  Metadata tiffToPng = TiffMetadata();
  tiffToPng.icc.clear();  // libpng takes no profile that is not one
  tiffToPng.resolution = Resolution{118.11, 59.06, ResolutionUnit::centimetre};
  tiffToPng.tiffCompression.reset();
  // PNG keeps the orientation in Exif's first directory.
  tiffToPng.orientation = 1;
  tiffToPng.exif = ExifBlock(true);
  Metadata tiffToTiffDeflate = TiffMetadata();
  tiffToTiffDeflate.tiffCompression = TiffCompression::deflate;
  Metadata strippedTiff;
  strippedTiff.tiffCompression = TiffCompression::none;
  strippedTiff.orientation = 6;  // how to show the samples, kept
  // Exif's orientation too, in a block of its own.
  Metadata strippedExif;
  strippedExif.exif = *ExifWithOrientation({}, 6);
  Metadata pngToPng = PngMetadata();
  // JPEG: text as comments ("Key: value"), after XMP in the file; the
  // density per inch, where 300 per inch is whole.
  Metadata pngToJpeg = PngMetadata();
  pngToJpeg.iccName.clear();
  pngToJpeg.resolution = Resolution{300, 150, ResolutionUnit::inch};
  pngToJpeg.text = {Xmp(), Text("Comment", "Description: clouds over the sea"), Text("Comment", "squeezed words"),
                    Text("Comment", "Title: Nuages \xC3\xA9t\xC3\xA9")};
  Metadata jpegToPng = JpegMetadata();
  jpegToPng.iccName = "ICC profile";
  jpegToPng.resolution = Resolution{118.11, 59.06, ResolutionUnit::centimetre};
  // WebP: the profile, Exif and XMP.
  Metadata webp = Without(PngMetadata(), true, true, {kXmpKeyword});
  webp.iccName.clear();
  webp.resolution.reset();
  // OpenEXR: text as string attributes, three of them standard ones
  // (comments, owner, capDate); no profile or Exif.
  Metadata pngToExr = Without(PngMetadata(), false, false, {});
  pngToExr.resolution = Resolution{300, 150.01, ResolutionUnit::inch};
  pngToExr.text = {Text("Comment", "squeezed words"), Text("Title", "Nuages \xC3\xA9t\xC3\xA9"),
                   Text(kXmpKeyword, Xmp().value.c_str()), Text("Description", "clouds over the sea")};
  Metadata exrToPng = ExrMetadata();
  exrToPng.exrAttributes.clear();
  exrToPng.resolution = Resolution{118.11, 59.06, ResolutionUnit::centimetre};
  // PAM: the text items as one comment; PGM and PPM hold none.
  Metadata pngToPam;
  pngToPam.text = {
      Text("Comment", "Description: clouds over the sea\nsqueezed words\nTitle: Nuages \xC3\xA9t\xC3\xA9")};
  const MetadataCase cases[] = {
      {"png to png", "in.png", "out.png", PngMetadata(), {}, pngToPng},
      {"png to tiff", "in.png", "out.tif", PngMetadata(), {}, pngToTiff},
      {"tiff to tiff", "in.tif", "out.tif", TiffMetadata(), {}, TiffMetadata()},
      {"tiff to tiff, --compress", "in.tif", "out.tif", TiffMetadata(), {"--compress", "deflate"}, tiffToTiffDeflate},
      {"tiff to png", "in.tif", "out.png", TiffMetadata(), {}, tiffToPng},
      {"png --strip", "in.png", "out.png", PngMetadata(), {"--strip"}, strippedExif},
      {"tiff --strip", "in.tif", "out.tif", TiffMetadata(), {"--strip"}, strippedTiff},
      {"png to jpeg", "in.png", "out.jpg", PngMetadata(), {}, pngToJpeg},
      {"jpeg to jpeg", "in.jpg", "out.jpg", JpegMetadata(), {}, JpegMetadata()},
      {"jpeg to png", "in.jpg", "out.png", JpegMetadata(), {}, jpegToPng},
      {"jpeg --strip", "in.jpg", "out.jpg", JpegMetadata(), {"--strip"}, strippedExif},
      {"png to webp", "in.png", "out.webp", PngMetadata(), {}, webp},
      {"webp to webp", "in.webp", "out.webp", PngMetadata(), {}, webp},
      {"webp --strip", "in.webp", "out.webp", PngMetadata(), {"--strip"}, strippedExif},
      {"png to exr", "in.png", "out.exr", PngMetadata(), {"--depth", "32"}, pngToExr},
      {"exr to exr", "in.exr", "out.exr", ExrMetadata(), {}, ExrMetadata(), 32},
      {"exr to png", "in.exr", "out.png", ExrMetadata(), {"--depth", "16"}, exrToPng, 32},
      {"exr --strip", "in.exr", "out.exr", ExrMetadata(), {"--strip"}, Metadata{}, 32},
      {"png to pam", "in.png", "out.pam", PngMetadata(), {}, pngToPam},
      {"pam to pam", "in.pam", "out.pam", pngToPam, {}, pngToPam},
      {"png to ppm", "in.png", "out.ppm", PngMetadata(), {}, Metadata{}},
  };
  for (const MetadataCase& c : cases) {
    Picture picture = clitest::RandomPicture(Mode::rgb, 3, 0, 20, 12, c.bits, 5);
    picture.metadata = c.given;
    const std::string in = dir.Path(c.input), out = dir.Path(c.output);
    FileFormat format = FileFormat::png;
    ASSERT_EQ(FormatFromPath(in, format).reason, "");
    WriteOptions options;
    if (c.given.tiffCompression) options.tiffCompression = *c.given.tiffCompression;
    ASSERT_EQ(WritePicture(open(in.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), in, format, picture, options).reason,
              "")
        << c.name;
    std::vector<std::string> args = {"difference", in, "--seed", "3", "-o", out};
    args.insert(args.end(), c.extraArgs.begin(), c.extraArgs.end());
    const auto run = RunOrvel(args);
    ASSERT_EQ(run.status, 0) << c.name << ": " << run.err;
    Picture back;
    ASSERT_EQ(ReadPicture(out, back).reason, "") << c.name;
    EXPECT_EQ(Describe(back.metadata), Describe(c.expected)) << c.name;
    EXPECT_EQ(back.metadata.icc, c.expected.icc) << c.name;
    // The block goes as it came but through TIFF, which holds it in directories.
    if (format != FileFormat::tiff && !std::string(c.output).ends_with(".tif")) {
      EXPECT_EQ(back.metadata.exif, c.expected.exif) << c.name;
    }
  }
}

// Runs the difference filter from in to out with the extra arguments: it
// succeeds and warns of exactly these, in this order.
void ExpectDifferenceWarns(const std::string& in, const std::string& out, const std::vector<std::string>& extra,
                           const std::vector<std::string>& warnings) {
  std::vector<std::string> args = {"difference", in, "--seed", "3", "-q", "-o", out};
  args.insert(args.end(), extra.begin(), extra.end());
  const auto run = RunOrvel(args);
  ASSERT_EQ(run.status, 0) << run.err;
  std::string expected;
  for (const std::string& warning : warnings) expected += "orvel: warning: " + warning + "\n";
  EXPECT_EQ(run.err, expected);
}

// What the output cannot hold is left out, each item with a warning of the
// same form whatever the input's format; the rest is written.
TEST(Metadata, WhatTheOutputCannotHoldIsLeftOutWithAWarning) {
  ScratchDir dir;
  Metadata bigXmp = JpegMetadata();
  bigXmp.text[0].value.assign(70000, ' ');
  Metadata exifOnly;
  exifOnly.exif = ExifBlock(true);
  Metadata closedXmp;
  closedXmp.text = {Text("Comment", "a note"), Text("Description", "a photo"), Xmp(false)};
  const struct {
    const char* input;
    const char* output;
    Metadata given;
    std::vector<std::string> args;
    std::vector<std::string> warnings;
  } cases[] = {
      {"in.jpg",
       "out.pam",
       JpegMetadata(),
       {},
       {"PAM output cannot hold the input's ICC profile: it is left out",
        "PAM output cannot hold the input's resolution: it is left out",
        "PAM output cannot hold the input's XMP: it is left out",
        "PAM output cannot hold the input's Exif: it is left out",
        "PAM output cannot hold the input's orientation (6): viewers will show it turned or mirrored against the input"}},
      {"in.png",
       "out.exr",
       exifOnly,
       {"--depth", "32"},
       {"EXR output cannot hold the input's Exif: it is left out",
        "EXR output cannot hold the input's orientation (6): viewers will show it turned or mirrored against the input"}},
      {"in.webp",
       "out.exr",
       exifOnly,
       {"--depth", "32"},
       {"EXR output cannot hold the input's Exif: it is left out",
        "EXR output cannot hold the input's orientation (6): viewers will show it turned or mirrored against the input"}},
      {"in.png",
       "out.webp",
       PngMetadata(),
       {},
       {"WebP output cannot hold the input's resolution: it is left out",
        "WebP output cannot hold the input's text (Description, Comment, Title): it is left out"}},
      {"in.tif",
       "out.pgm",
       TiffMetadata(),
       {"--strip"},
       {"PGM output cannot hold the input's orientation (6): viewers will show it turned or mirrored against the input"}},
      {"in.exr",
       "out.png",
       ExrMetadata(),
       {"--depth", "16"},
       {"PNG output cannot hold the input's OpenEXR attributes: it is left out"}},
      {"in.png",
       "out.jpg",
       bigXmp,
       {},
       {"JPEG output cannot hold the input's XMP of 70000 bytes (JPEG holds 65504): it is left out"}},
      {"in.png", "out.tif", closedXmp, {}, {"TIFF output cannot hold the input's text (Comment): it is left out"}},
      {"in.webp", "out.jpg", JpegMetadata(), {}, {}},
      {"in.jpg", "out.tif", JpegMetadata(), {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.input) + " to " + c.output);
    const bool exr = std::string(c.input).ends_with(".exr");
    const bool grey = std::string(c.output).ends_with(".pgm");
    Picture picture = clitest::RandomPicture(grey ? Mode::grey : Mode::rgb, grey ? 1 : 3, 0, 20, 12, exr ? 32 : 8, 5);
    picture.metadata = c.given;
    const std::string in = dir.Path(c.input), out = dir.Path(c.output);
    ASSERT_EQ(clitest::WritePictureFile(in, picture), "");
    ExpectDifferenceWarns(in, out, c.args, c.warnings);
  }
  // The XMP alone is left out of the JPEG: the profile and Exif are there.
  Picture back;
  ASSERT_EQ(ReadPicture(dir.Path("out.jpg"), back).reason, "");
  EXPECT_EQ(back.metadata.icc, RgbProfile());
  EXPECT_EQ(back.metadata.exif, ExifBlock(true));
}

// PNG's gamma, chromaticities and sRGB intent stay in PNG; the
// chromaticities go into TIFF's and OpenEXR's own fields (and back); what
// the output cannot hold is left out with a warning.
TEST(Metadata, GammaAndChromaticitiesTravelOrAreWarnedOf) {
  ScratchDir dir;
  const Chromaticities primaries{31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000};
  Metadata linear;
  linear.gamma = 100000;
  linear.chromaticities = primaries;
  Metadata srgb = linear;
  srgb.gamma = 45455;
  srgb.srgbIntent = 0;
  Metadata chromaticities;
  chromaticities.chromaticities = primaries;
  const struct {
    const char* input;
    Metadata given;
    const char* output;
    std::vector<std::string> args;
    Metadata expected;  // its gamma, chromaticities and intent
    std::vector<std::string> warnings;
  } cases[] = {
      {"in.png", linear, "out.png", {}, linear, {}},
      {"in.png", srgb, "out.png", {}, srgb, {}},
      {"in.png", srgb, "out.png", {"--strip"}, Metadata{}, {}},
      {"in.png",
       linear,
       "out.tif",
       {},
       chromaticities,
       {"TIFF output cannot hold the input's gamma (1.00000): it is left out"}},
      {"in.tif", chromaticities, "out.png", {}, chromaticities, {}},
      {"in.png",
       srgb,
       "out.jpg",
       {},
       Metadata{},
       {"JPEG output cannot hold the input's gamma (0.45455): it is left out",
        "JPEG output cannot hold the input's chromaticities: it is left out",
        "JPEG output cannot hold the input's sRGB rendering intent: it is left out"}},
      {"in.png",
       linear,
       "out.exr",
       {"--depth", "32"},
       Metadata{},
       {"EXR output cannot hold the input's gamma (1.00000): it is left out"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.input) + " to " + c.output);
    Picture picture = clitest::RandomPicture(Mode::rgb, 3, 0, 12, 8, 8, 5);
    picture.metadata = c.given;
    ASSERT_EQ(clitest::WritePictureFile(dir.Path(c.input), picture), "");
    ExpectDifferenceWarns(dir.Path(c.input), dir.Path(c.output), c.args, c.warnings);
    Picture back;
    ASSERT_EQ(ReadPicture(dir.Path(c.output), back).reason, "");
    EXPECT_EQ(back.metadata.gamma, c.expected.gamma);
    EXPECT_EQ(back.metadata.chromaticities, c.expected.chromaticities);
    EXPECT_EQ(back.metadata.srgbIntent, c.expected.srgbIntent);
  }
  // OpenEXR's standard attribute, with the input's values.
  Picture back;
  ASSERT_EQ(ReadPicture(dir.Path("out.exr"), back).reason, "");
  ASSERT_EQ(back.metadata.exrAttributes.size(), 1u);
  EXPECT_EQ(back.metadata.exrAttributes[0].name, "chromaticities");
  EXPECT_EQ(back.metadata.exrAttributes[0].value, Floats({0.64f, 0.33f, 0.3f, 0.6f, 0.15f, 0.06f, 0.3127f, 0.329f}));
}

// An 8-bit RGB TIFF in any compression libtiff writes.
void WriteCompressedTiff(const std::string& path, std::uint16_t compression) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tif, nullptr);
  const std::uint32_t width = 32, height = 16;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, std::uint16_t(8));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, std::uint16_t(3));
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, std::uint16_t(PHOTOMETRIC_RGB));
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, std::uint16_t(PLANARCONFIG_CONTIG));
  TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
  std::vector<std::uint8_t> row(width * 3);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::size_t i = 0; i < row.size(); ++i) row[i] = std::uint8_t(i * 5 + y * 9);
    ASSERT_GE(TIFFWriteScanline(tif, row.data(), y, 0), 0) << compression;
  }
  TIFFClose(tif);
}

std::uint16_t CompressionOf(const std::string& path) {
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (!tif) return 0;
  std::uint16_t compression = 0;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  TIFFClose(tif);
  return compression;
}

// A TIFF input's lossless compression is kept; a lossy one, which would
// lose more at every run, becomes deflate; --compress wins over both.
TEST(Metadata, ATiffKeepsItsCompressionOrALosslessOne) {
  ScratchDir dir;
  const struct {
    std::uint16_t input;
    std::vector<std::string> args;
    std::uint16_t output;
  } cases[] = {
      {COMPRESSION_NONE, {}, COMPRESSION_NONE},
      {COMPRESSION_LZW, {}, COMPRESSION_LZW},
      {COMPRESSION_DEFLATE, {}, COMPRESSION_ADOBE_DEFLATE},
      {COMPRESSION_ADOBE_DEFLATE, {}, COMPRESSION_ADOBE_DEFLATE},
      {COMPRESSION_PACKBITS, {}, COMPRESSION_PACKBITS},
      {COMPRESSION_ZSTD, {}, COMPRESSION_ZSTD},
      {COMPRESSION_LZMA, {}, COMPRESSION_LZMA},
      {COMPRESSION_JPEG, {}, COMPRESSION_ADOBE_DEFLATE},
      {COMPRESSION_WEBP, {}, COMPRESSION_ADOBE_DEFLATE},
      {COMPRESSION_JPEG, {"--compress", "zstd"}, COMPRESSION_ZSTD},
      {COMPRESSION_ZSTD, {"--compress", "none"}, COMPRESSION_NONE},
      {COMPRESSION_LZW, {"--compress", "packbits"}, COMPRESSION_PACKBITS},
      {COMPRESSION_PACKBITS, {"--compress", "lzma"}, COMPRESSION_LZMA},
  };
  for (const auto& c : cases) {
    const std::string in = dir.Path("in.tif"), out = dir.Path("out.tif");
    WriteCompressedTiff(in, c.input);
    std::vector<std::string> args = {"difference", in, "--seed", "3", "-q", "-o", out};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto run = RunOrvel(args);
    ASSERT_EQ(run.status, 0) << c.input << ": " << run.err;
    EXPECT_EQ(CompressionOf(out), c.output) << c.input;
  }
}

}  // namespace
