// JPEG, WebP, netpbm and OpenEXR: what each holds reads back (exactly where
// the format is lossless, closely where it is not), what it cannot hold is
// refused, and broken files give a reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "files/image_files.h"
#include "test_support.h"

namespace {

using namespace orvel;
using clitest::ScratchDir;

// A smooth picture, as lossy formats are meant for: random samples would
// measure the codec's worst case, not its use.
Picture Gradients(Mode mode, std::int32_t modePlanes, std::int32_t extras, std::int32_t bits) {
  Picture picture;
  EXPECT_EQ(MakeCanvas(mode, modePlanes, extras, 61, 37, bits, picture).reason, "");
  host::Document& d = picture.document;
  for (std::int32_t p = 0; p < d.planes; ++p) {
    for (std::int32_t y = 0; y < d.height; ++y) {
      for (std::int32_t x = 0; x < d.width; ++x) {
        // The value stays between 0.05 and 0.95, so no sample is clipped: 8-bit ones run from 13
        // to 242 at most. The factor p + 1 gives each plane a pattern of its own, so planes read
        // back in the wrong order would show.
        const double unit = 0.5 + 0.45 * std::sin(0.07 * x * (p + 1) + 0.11 * y);
        if (bits == 8) d.Row(p, y)[x] = std::uint8_t(std::lround(unit * 255));
        if (bits == 16) Row16(d, p, y)[x] = std::uint16_t(std::lround(unit * 65535));
        if (bits == 32) RowFloat(d, p, y)[x] = float(unit);
      }
    }
  }
  return picture;
}

// The largest difference between two 8-bit pictures of one shape.
int LargestDifference(const Picture& a, const Picture& b) {
  // The loops follow a's shape and check nothing, so b must have at least as many planes, rows and
  // columns. The samples are promoted to int before the subtraction: 3 - 5 is -2, not 254, and its
  // size is 2.
  int largest = 0;
  const host::Document& da = a.document;
  const host::Document& db = b.document;
  for (std::int32_t p = 0; p < da.planes; ++p) {
    for (std::int32_t y = 0; y < da.height; ++y) {
      for (std::int32_t x = 0; x < da.width; ++x)
        largest = std::max(largest, std::abs(da.Row(p, y)[x] - db.Row(p, y)[x]));
    }
  }
  return largest;
}

// Grey as RGB with equal planes, and its alpha after them: what a format
// without a grey mode gives back.
Picture AsRgb(const Picture& grey) {
  Picture rgb;
  const host::Document& g = grey.document;
  EXPECT_EQ(MakeCanvas(Mode::rgb, 3, std::int32_t(grey.extras.size()), g.width, g.height, g.bitsPerSample, rgb).reason,
            "");
  for (std::int32_t p = 0; p < rgb.document.planes; ++p) {
    for (std::int32_t y = 0; y < g.height; ++y) {
      // Planes 0 to 2 all take grey plane 0, and plane 3, the alpha, takes grey plane 1 (3 - 2).
      // The count is the row stride in bytes, which serves any depth but needs both pictures to
      // have the same stride, hence the same width and depth above.
      std::copy_n(g.Row(p < 3 ? 0 : p - 2, y), g.rowStride, rgb.document.Row(p, y));
    }
  }
  return rgb;
}

Picture ReadBack(const std::string& path) {
  Picture back;
  // A failed read is recorded, but the picture is returned all the same, so a caller should check
  // its shape before it looks at samples, as the netpbm test does with bitsPerSample.
  EXPECT_EQ(ReadPicture(path, back).reason, "") << path;
  return back;
}

struct RoundTrip {
  const char* name;
  Mode mode;
  std::int32_t modePlanes, extras, bits;
  int tolerance;  // the largest difference allowed, 0: exact
  std::optional<int> quality;
};

// JPEG is not exact even at quality 100, because its transform is rounded, so those rows allow a
// difference of 1 to 3 out of 255; at 90 the limit is 16.
const RoundTrip kRoundTrips[] = {
    {"grey.pgm", Mode::grey, 1, 0, 8, 0, {}},        {"grey16.pgm", Mode::grey, 1, 0, 16, 0, {}},
    {"rgb.ppm", Mode::rgb, 3, 0, 8, 0, {}},          {"rgb16.ppm", Mode::rgb, 3, 0, 16, 0, {}},
    {"grey.pam", Mode::grey, 1, 0, 8, 0, {}},        {"grey-alpha16.pam", Mode::grey, 1, 1, 16, 0, {}},
    {"rgba.pam", Mode::rgb, 3, 1, 8, 0, {}},         {"rgba16.pam", Mode::rgb, 3, 1, 16, 0, {}},
    {"cmyk.pam", Mode::cmyk, 4, 0, 8, 0, {}},        {"cmyk-alpha16.pam", Mode::cmyk, 4, 1, 16, 0, {}},
    {"rgb.webp", Mode::rgb, 3, 0, 8, 0, {}},         {"rgba.webp", Mode::rgb, 3, 1, 8, 0, {}},
    {"rgb-lossy.webp", Mode::rgb, 3, 0, 8, 24, 95},  {"grey.exr", Mode::grey, 1, 0, 32, 0, {}},
    {"grey-alpha.exr", Mode::grey, 1, 1, 32, 0, {}}, {"rgb.exr", Mode::rgb, 3, 0, 32, 0, {}},
    {"rgba.exr", Mode::rgb, 3, 1, 32, 0, {}},        {"grey.jpg", Mode::grey, 1, 0, 8, 1, 100},
    {"rgb.jpg", Mode::rgb, 3, 0, 8, 3, 100},         {"cmyk.jpg", Mode::cmyk, 4, 0, 8, 1, 100},
    {"rgb90.jpeg", Mode::rgb, 3, 0, 8, 16, 90},
};

TEST(Formats, EveryModeAndDepthReadsBack) {
  ScratchDir dir;
  std::uint32_t seed = 1;
  for (const RoundTrip& c : kRoundTrips) {
    const Picture picture = c.tolerance == 0
                                ? clitest::RandomPicture(c.mode, c.modePlanes, c.extras, 37, 23, c.bits, seed++)
                                : Gradients(c.mode, c.modePlanes, c.extras, c.bits);
    FileFormat format = FileFormat::png;
    ASSERT_EQ(FormatFromPath(c.name, format).reason, "") << c.name;
    ASSERT_EQ(CheckFormatHolds(format, picture).reason, "") << c.name;
    WriteOptions options;
    options.quality = c.quality;
    ASSERT_EQ(clitest::WritePictureFile(dir.Path(c.name), picture, options), "") << c.name;
    const Picture back = ReadBack(dir.Path(c.name));
    if (c.tolerance == 0) {
      EXPECT_EQ(clitest::CompareSamples(picture, back), "") << c.name;
    } else {
      // LargestDifference indexes the read picture by the written one's planes, so a missing plane
      // has to end the test before that call.
      ASSERT_EQ(back.document.planes, picture.document.planes) << c.name;
      EXPECT_EQ(back.mode, picture.mode) << c.name;
      EXPECT_LE(LargestDifference(picture, back), c.tolerance) << c.name;
    }
  }
}

// WebP has no grey mode, and libwebp stores no alpha that is opaque
// everywhere.
TEST(Formats, WebpWritesGreyAsRgbAndOpaqueAlphaAsNone) {
  ScratchDir dir;
  for (std::int32_t extras : {0, 1}) {
    // Random alpha over 20 x 9 pixels is not opaque everywhere, so the file keeps it, and the
    // picture must read back as four planes in the order AsRgb builds.
    const Picture grey = clitest::RandomPicture(Mode::grey, 1, extras, 20, 9, 8, 3);
    ASSERT_EQ(clitest::WritePictureFile(dir.Path("g.webp"), grey), "");
    EXPECT_EQ(clitest::CompareSamples(AsRgb(grey), ReadBack(dir.Path("g.webp"))), "") << extras;
  }
  Picture opaque;
  ASSERT_EQ(MakeCanvas(Mode::rgb, 3, 1, 20, 9, 8, opaque).reason, "");
  ASSERT_EQ(clitest::WritePictureFile(dir.Path("o.webp"), opaque), "");
  const Picture back = ReadBack(dir.Path("o.webp"));
  EXPECT_EQ(back.document.planes, 3);
  EXPECT_TRUE(back.extras.empty());
}

// A PGM with a maxval of its own, as scanners and cameras write, scales to
// the nearest host value; PBM reads as black and white grey.
TEST(Formats, NetpbmOddMaxvalsAndBitmapsScale) {
  ScratchDir dir;
  clitest::WriteBytes(dir.Path("ten.pgm"), std::string("P5\n3 1\n1023\n") + std::string("\x00\x00\x01\xff\x03\xff", 6));
  clitest::WriteBytes(dir.Path("small.pgm"), "P2\n3 1\n3\n0 1 3\n");
  clitest::WriteBytes(dir.Path("bits.pbm"), "P1\n3 1\n1 0 1\n");
  // A maxval over 255 takes two bytes a sample, the high one first, so the six bytes of ten.pgm
  // are 0, 511 and 1023. Their length is given above because the string holds zero bytes, and a C
  // string would end at the first.
  const Picture ten = ReadBack(dir.Path("ten.pgm"));
  ASSERT_EQ(ten.document.bitsPerSample, 16);
  EXPECT_EQ(Row16(ten.document, 0, 0)[0], 0);
  // Adding 511, half of 1023 rounded down, makes the integer division round to the nearest: 511 x
  // 65535 / 1023 is about 32735.47 and gives 32735.
  EXPECT_EQ(Row16(ten.document, 0, 0)[1], (511 * 65535 + 511) / 1023);
  EXPECT_EQ(Row16(ten.document, 0, 0)[2], 65535);
  const Picture small = ReadBack(dir.Path("small.pgm"));
  ASSERT_EQ(small.document.bitsPerSample, 8);
  // With maxval 3 one step is 255 / 3 = 85, so the sample 1 becomes 85.
  EXPECT_EQ(small.document.Row(0, 0)[1], 85);
  EXPECT_EQ(small.document.Row(0, 0)[2], 255);
  const Picture bits = ReadBack(dir.Path("bits.pbm"));
  ASSERT_EQ(bits.document.bitsPerSample, 8);
  // In PBM a 1 is black, the reverse of the host's grey, so the file's 1 0 1 turns into 0, 255, 0.
  EXPECT_EQ(std::vector<std::uint8_t>(bits.document.Row(0, 0), bits.document.Row(0, 0) + 3),
            (std::vector<std::uint8_t>{0, 255, 0}));
}

TEST(Formats, JpegQualityTradesSizeForSamples) {
  ScratchDir dir;
  const Picture picture = Gradients(Mode::rgb, 3, 0, 8);
  // The first file passes against these start values whatever its samples: its size is above 0 and
  // its difference at most 255. After that the size must grow strictly, while the difference may
  // stay equal.
  std::size_t previousSize = 0;
  int previousError = 256;
  for (int quality : {20, 60, 95}) {
    WriteOptions options;
    options.quality = quality;
    const std::string path = dir.Path("q" + std::to_string(quality) + ".jpg");
    ASSERT_EQ(clitest::WritePictureFile(path, picture, options), "");
    const std::size_t size = clitest::ReadBytes(path).size();
    const int error = LargestDifference(picture, ReadBack(path));
    EXPECT_GT(size, previousSize) << quality;
    EXPECT_LE(error, previousError) << quality;
    previousSize = size;
    previousError = error;
  }
}

TEST(Formats, SayWhatTheyCannotHold) {
  const struct {
    const char* name;
    Mode mode;
    std::int32_t modePlanes, extras, bits;
    const char* reason;
  } cases[] = {
      {"x.jpg", Mode::grey, 1, 0, 16, "JPEG holds only 8-bit samples"},
      {"x.jpg", Mode::rgb, 3, 1, 8, "JPEG cannot hold alpha"},
      {"x.jpg", Mode::lab, 3, 0, 8, "JPEG cannot hold lab"},
      {"x.webp", Mode::rgb, 3, 0, 16, "WebP holds only 8-bit samples"},
      {"x.webp", Mode::cmyk, 4, 0, 8, "WebP cannot hold cmyk"},
      {"x.webp", Mode::rgb, 3, 2, 8, "at most one alpha plane"},
      {"x.pgm", Mode::rgb, 3, 0, 8, "PGM cannot hold rgb pictures; write a .png, .tif"},
      {"x.pgm", Mode::grey, 1, 1, 8, "PGM cannot hold an alpha plane"},
      {"x.ppm", Mode::grey, 1, 0, 16, "PPM cannot hold grey"},
      {"x.pam", Mode::grey, 1, 0, 32, "PAM holds 8- and 16-bit samples"},
      {"x.pam", Mode::lab, 3, 0, 8, "PAM cannot hold lab pictures; write a .tif file"},
      {"x.pam", Mode::rgb, 3, 2, 16, "at most one alpha plane"},
      {"x.exr", Mode::rgb, 3, 0, 8, "EXR holds float samples"},
      {"x.exr", Mode::cmyk, 4, 0, 32, "EXR cannot hold cmyk"},
  };
  for (const auto& c : cases) {
    FileFormat format = FileFormat::png;
    ASSERT_EQ(FormatFromPath(c.name, format).reason, "") << c.name;
    const Picture picture = clitest::RandomPicture(c.mode, c.modePlanes, c.extras, 2, 2, c.bits, 1);
    const std::string problem = CheckFormatHolds(format, picture).reason;
    EXPECT_NE(problem.find(c.reason), std::string::npos) << c.name << ": " << problem;
  }
  // WebP's sides are 14-bit.
  Picture wide;
  // 16384 is 2^14, one past the limit. Only the shape is set and there are no samples, so the
  // check has to answer from the fields alone.
  wide.document.width = 16384;
  wide.document.height = 1;
  wide.document.planes = 3;
  wide.mode = Mode::rgb;
  wide.modePlanes = 3;
  EXPECT_NE(CheckFormatHolds(FileFormat::webp, wide).reason.find("at most 16383 x 16383"), std::string::npos);
  // JPEG holds Exif and XMP in a segment each: a larger one is left out,
  // and the rest of the picture written.
  Picture tagged = clitest::RandomPicture(Mode::rgb, 3, 0, 2, 2, 8, 1);
  TextItem xmp;
  xmp.key = kXmpKeyword;
  ScratchDir dir;
  for (const std::size_t more : {0, 1}) {
    // A JPEG segment's length is 16 bits and counts its own two bytes, which leaves 65533. The
    // Exif identifier takes 6 of them and the XMP one 29, so 65527 and 65504 bytes just fit, and
    // one more of either does not.
    tagged.metadata.exif.assign(65527 + more, 0);
    xmp.value.assign(65504 + more, ' ');
    tagged.metadata.text = {xmp};
    // Metadata that is too large is no reason to refuse: the check and the writer still succeed,
    // and the loss shows only when the file is read back.
    EXPECT_EQ(CheckFormatHolds(FileFormat::jpeg, tagged).reason, "");
    ASSERT_EQ(clitest::WritePictureFile(dir.Path("exif.jpg"), tagged), "");
    Picture back;
    ASSERT_EQ(ReadPicture(dir.Path("exif.jpg"), back).reason, "");
    EXPECT_EQ(back.metadata.exif.size(), more ? 0 : 65527u);
    EXPECT_EQ(back.metadata.text.size(), more ? 0 : 1u);
  }
}

TEST(Formats, BrokenFilesGiveAReason) {
  ScratchDir dir;
  const Picture rgb = Gradients(Mode::rgb, 3, 0, 8);
  const Picture rgbFloat = Gradients(Mode::rgb, 3, 0, 32);
  const struct {
    const char* name;
    const Picture* picture;
    // The PPM shows the difference between the cuts: 61 x 37 x 3 = 6771 bytes of samples are due,
    // so 1000 bytes are too few, while 5 bytes end inside the header and give another reason.
    std::size_t keep;  // bytes of the good file kept
    const char* reason;
  } cases[] = {
      {"cut.jpg", &rgb, 300, "corrupt JPEG file"},
      {"head.jpg", &rgb, 20, "corrupt JPEG file"},
      {"cut.webp", &rgb, 100, "corrupt WebP file"},
      {"head.webp", &rgb, 14, "corrupt WebP file"},
      {"cut.ppm", &rgb, 1000, "the file's 1000 bytes cannot hold the 61 x 37 picture"},
      {"head.ppm", &rgb, 5, "corrupt netpbm file"},
      {"cut.exr", &rgbFloat, 2000, "corrupt EXR file"},
      {"head.exr", &rgbFloat, 40, "corrupt EXR file"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(clitest::WritePictureFile(dir.Path(c.name), *c.picture), "") << c.name;
    const std::string bytes = clitest::ReadBytes(dir.Path(c.name));
    // If the file were no longer than `keep`, substr would return all of it, and the case would
    // read an intact picture.
    ASSERT_GT(bytes.size(), c.keep) << c.name;
    clitest::WriteBytes(dir.Path(c.name), bytes.substr(0, c.keep));
    Picture back;
    const std::string problem = ReadPicture(dir.Path(c.name), back).reason;
    EXPECT_NE(problem.find(c.reason), std::string::npos) << c.name << ": " << problem;
    // The command reports a failure as one line, so a line break from a library's message must not
    // get into the reason.
    EXPECT_EQ(problem.find('\n'), std::string::npos) << c.name << ": " << problem;
  }
  // A header that claims 8 GiB of samples.
  clitest::WriteBytes(dir.Path("claims.pam"), "P7\nWIDTH 32767\nHEIGHT 32767\nDEPTH 4\nMAXVAL 65535\nENDHDR\n");
  // The claim comes to 32767 x 32767 x 4 x 2 bytes, and not one sample follows the header, so the
  // file's size is enough to refuse it.
  Picture claimed;
  EXPECT_NE(
      ReadPicture(dir.Path("claims.pam"), claimed).reason.find("cannot hold the 32767 x 32767 picture of 4 planes"),
      std::string::npos);
  // A JPEG whose frame header says 784 x 17896: its every block would need at
  // least a bit.
  ASSERT_EQ(clitest::WritePictureFile(dir.Path("tall.jpg"), rgb), "");
  std::string jpeg = clitest::ReadBytes(dir.Path("tall.jpg"));
  const std::size_t frame = jpeg.find("\xFF\xC0");
  ASSERT_NE(frame, std::string::npos);
  // FF C0 starts a baseline frame header: two bytes of marker, two of length and one of precision,
  // so the sides begin at offset 5. Height comes first, 0x45E8 = 17896, then width, 0x0310 = 784.
  // A progressive file would have FF C2 instead.
  jpeg.replace(frame + 5, 4, "\x45\xE8\x03\x10");
  clitest::WriteBytes(dir.Path("tall.jpg"), jpeg);
  Picture tall;
  EXPECT_NE(ReadPicture(dir.Path("tall.jpg"), tall).reason.find("cannot hold the 784 x 17896 picture"),
            std::string::npos);
  // An EXR whose channel names are neither RGB nor Y, one of them a line
  // break: the reason names them on one line.
  ASSERT_EQ(clitest::WritePictureFile(dir.Path("odd.exr"), Gradients(Mode::grey, 1, 1, 32)), "");
  std::string exr = clitest::ReadBytes(dir.Path("odd.exr"));
  const std::size_t list = exr.find(std::string("chlist\0", 7));
  ASSERT_NE(list, std::string::npos);
  // Each channel name ends with a zero byte, and the zero before Y is the last byte of A's entry.
  // Searching from `list` passes over earlier matches. Changing one byte in place keeps the file's
  // length, so the offsets stored in it still hold.
  const std::size_t y = exr.find(std::string("\0Y\0", 3), list);
  ASSERT_NE(y, std::string::npos);
  exr[y + 1] = '\n';
  clitest::WriteBytes(dir.Path("odd.exr"), exr);
  Picture odd;
  const std::string channels = ReadPicture(dir.Path("odd.exr"), odd).reason;
  EXPECT_NE(channels.find("A are not a picture the filter takes"), std::string::npos) << channels;
  EXPECT_EQ(channels.find('\n'), std::string::npos) << channels;
  // Long enough for its samples, but not numbers.
  clitest::WriteBytes(dir.Path("junk.pgm"), "P2\n2 2\n255\n1 2 x y z\n");
  Picture back;
  // Four samples need at least 7 bytes, a digit each and blanks between them, and the file has 10.
  // So its size gives no reason to refuse it, and reading has to fail at the x, after two good
  // samples.
  const std::string problem = ReadPicture(dir.Path("junk.pgm"), back).reason;
  EXPECT_NE(problem.find("corrupt netpbm file"), std::string::npos) << problem;
}

}  // namespace
