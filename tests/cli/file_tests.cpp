// PNG and TIFF files read back to exactly the samples written, in every mode
// and depth a format holds; the rest is refused with a reason.
#include <png.h>
#include <tiffio.h>

#include <gtest/gtest.h>

#include "files/image_files.h"
#include "test_support.h"

namespace {

using namespace orvel;
using clitest::ScratchDir;

// Writes the picture and reads it back.
std::string RoundTrip(const std::string& path, const Picture& picture, Picture& back,
                      const WriteOptions& options = {}) {
  // A failed write is marked "cannot write", while a failed read gives the reader's own reason, so
  // the text shows which half broke. An empty result means only that both went through: the caller
  // still has to compare the samples.
  const std::string problem = clitest::WritePictureFile(path, picture, options);
  if (!problem.empty()) return "cannot write: " + problem;
  return ReadPicture(path, back).reason;
}

// A picture has modePlanes + extras planes: the cmyk16.tif row has 4 and 1, five in all. The name
// is the scratch file's and, through its extension, also chooses the format, so a new row needs an
// ending that FormatFromPath knows.
struct FileCase {
  const char* name;
  Mode mode;
  std::int32_t modePlanes;
  std::int32_t extras;
  std::int32_t bits;
};

// The PNG rows keep to grey and rgb, at most one extra plane and 8 or 16 bits, since the test
// asserts that CheckFormatHolds accepts each row. The other modes, 32-bit samples and the row with
// two extras are therefore TIFF.
const FileCase kFileCases[] = {
    {"grey.png", Mode::grey, 1, 0, 8},
    {"grey16.png", Mode::grey, 1, 0, 16},
    {"grey-alpha.png", Mode::grey, 1, 1, 8},
    {"grey-alpha16.png", Mode::grey, 1, 1, 16},
    {"rgb.png", Mode::rgb, 3, 0, 8},
    {"rgb16.png", Mode::rgb, 3, 0, 16},
    {"rgba.png", Mode::rgb, 3, 1, 8},
    {"rgba16.png", Mode::rgb, 3, 1, 16},
    {"grey.tif", Mode::grey, 1, 0, 8},
    {"grey16.tif", Mode::grey, 1, 0, 16},
    {"grey32.tif", Mode::grey, 1, 0, 32},
    {"grey-extras.tif", Mode::grey, 1, 2, 16},
    {"rgb.tif", Mode::rgb, 3, 0, 8},
    {"rgb16.tif", Mode::rgb, 3, 0, 16},
    {"rgba32.tif", Mode::rgb, 3, 1, 32},
    {"cmyk.tif", Mode::cmyk, 4, 0, 8},
    {"cmyk16.tif", Mode::cmyk, 4, 1, 16},
    {"cmyk32.tif", Mode::cmyk, 4, 0, 32},
    {"lab.tif", Mode::lab, 3, 0, 8},
    {"lab16.tif", Mode::lab, 3, 1, 16},
    {"lab32.tif", Mode::lab, 3, 0, 32},
    {"multi2.tif", Mode::multichannel, 2, 0, 8},
    {"multi5-16.tif", Mode::multichannel, 5, 0, 16},
    {"multi1-32.tif", Mode::multichannel, 1, 0, 32},
    {"duotone.tif", Mode::duotone, 1, 0, 8},
    {"duotone16.tif", Mode::duotone, 1, 1, 16},
};

TEST(Files, EveryModeAndDepthReadsBackExactly) {
  ScratchDir dir;
  std::uint32_t seed = 1;
  for (const FileCase& c : kFileCases) {
    // Odd sizes: rows that are no multiple of anything.
    const Picture picture = clitest::RandomPicture(c.mode, c.modePlanes, c.extras, 37, 23, c.bits, seed++);
    FileFormat format = FileFormat::png;
    ASSERT_EQ(FormatFromPath(c.name, format).reason, "") << c.name;
    ASSERT_EQ(CheckFormatHolds(format, picture).reason, "") << c.name;
    Picture back;
    ASSERT_EQ(RoundTrip(dir.Path(c.name), picture, back), "") << c.name;
    EXPECT_EQ(clitest::CompareSamples(picture, back), "") << c.name;
    // The samples alone might not show how the planes are divided: an rgba file must come back as
    // three mode planes and one extra, not as four planes of one kind.
    EXPECT_EQ(back.modePlanes, c.modePlanes) << c.name;
    EXPECT_EQ(back.extras.size(), std::size_t(c.extras)) << c.name;
  }
}

// Compression settings change the bytes, never the samples.
TEST(Files, EveryCompressionReadsBackExactly) {
  const struct {
    const char* name;
    Mode mode;
    std::int32_t modePlanes, width, height, bits;
    // Each row sets both options, though only one concerns its format: the TIFF rows leave the PNG
    // level at 1, and the PNG rows leave the TIFF compression at none. Levels 0 and 9 are the ends
    // of zlib's scale, 0 storing the data uncompressed.
    TiffCompression compression;
    int pngLevel;
  } cases[] = {
      {"lzw8.tif", Mode::rgb, 3, 300, 40, 8, TiffCompression::lzw, 1},
      {"lzw16.tif", Mode::rgb, 3, 300, 40, 16, TiffCompression::lzw, 1},
      {"lzw32.tif", Mode::rgb, 3, 300, 40, 32, TiffCompression::lzw, 1},
      {"deflate8.tif", Mode::rgb, 3, 300, 40, 8, TiffCompression::deflate, 1},
      {"deflate16.tif", Mode::rgb, 3, 300, 40, 16, TiffCompression::deflate, 1},
      {"deflate32.tif", Mode::rgb, 3, 300, 40, 32, TiffCompression::deflate, 1},
      {"packbits8.tif", Mode::rgb, 3, 300, 40, 8, TiffCompression::packbits, 1},
      {"packbits16.tif", Mode::cmyk, 4, 300, 40, 16, TiffCompression::packbits, 1},
      {"packbits32.tif", Mode::grey, 1, 300, 40, 32, TiffCompression::packbits, 1},
      {"zstd8.tif", Mode::rgb, 3, 300, 40, 8, TiffCompression::zstd, 1},
      {"zstd16.tif", Mode::rgb, 3, 300, 40, 16, TiffCompression::zstd, 1},
      {"zstd32.tif", Mode::lab, 3, 300, 40, 32, TiffCompression::zstd, 1},
      {"lzma8.tif", Mode::grey, 1, 300, 40, 8, TiffCompression::lzma, 1},
      {"lzma16.tif", Mode::rgb, 3, 300, 40, 16, TiffCompression::lzma, 1},
      {"lzma32.tif", Mode::rgb, 3, 300, 40, 32, TiffCompression::lzma, 1},
      {"level0.png", Mode::grey, 1, 64, 64, 8, TiffCompression::none, 0},
      {"level3.png", Mode::grey, 1, 64, 64, 8, TiffCompression::none, 3},
      {"level6.png", Mode::grey, 1, 64, 64, 8, TiffCompression::none, 6},
      {"level9.png", Mode::grey, 1, 64, 64, 8, TiffCompression::none, 9},
  };
  ScratchDir dir;
  std::uint32_t seed = 1;
  for (const auto& c : cases) {
    const Picture picture = clitest::RandomPicture(c.mode, c.modePlanes, 0, c.width, c.height, c.bits, seed++);
    WriteOptions options;
    options.tiffCompression = c.compression;
    options.pngLevel = c.pngLevel;
    Picture back;
    ASSERT_EQ(RoundTrip(dir.Path(c.name), picture, back, options), "") << c.name;
    EXPECT_EQ(clitest::CompareSamples(picture, back), "") << c.name;
  }
}

// Reads the file with libtiff directly instead of ReadPicture: if the writer and the reader
// shifted a* and b* by the same wrong amount, a round trip would still match and hide it.
TEST(Files, LabIsStoredWithZeroChromaAtTheNeutral) {
  ScratchDir dir;
  for (std::int32_t bits : {8, 16, 32}) {
    Picture canvas;
    ASSERT_EQ(MakeCanvas(Mode::lab, 3, 0, 4, 4, bits, canvas).reason, "");  // neutral a* and b*
    ASSERT_EQ(clitest::WritePictureFile(dir.Path("n.tif"), canvas), "");
    TIFF* tif = TIFFOpen(dir.Path("n.tif").c_str(), "r");
    ASSERT_NE(tif, nullptr);
    std::vector<std::uint8_t> line(std::size_t(TIFFScanlineSize(tif)));
    ASSERT_GE(TIFFReadScanline(tif, line.data(), 0, 0), 0);
    TIFFClose(tif);
    const std::size_t bytes = std::size_t(bits / 8);
    // The first sample of the row, L*, is skipped; the next two are the first pixel's a* and b*.
    // At 16 bits, `bytes` is 2 and i runs from 2 to 5. Zero is all zero bytes in integers and
    // floats alike, so byte order does not matter.
    for (std::size_t i = bytes; i < 3 * bytes; ++i) EXPECT_EQ(line[i], 0) << bits << " byte " << i;
  }
}

TEST(Files, FormatsSayWhatTheyCannotHold) {
  const struct {
    Mode mode;
    std::int32_t modePlanes, extras, bits;
    const char* reason;
  } cases[] = {
      {Mode::cmyk, 4, 0, 8, "PNG cannot hold cmyk"},
      {Mode::lab, 3, 0, 16, "PNG cannot hold lab"},
      {Mode::duotone, 1, 0, 8, "PNG cannot hold duotone"},
      {Mode::multichannel, 2, 0, 8, "PNG cannot hold multichannel"},
      {Mode::grey, 1, 0, 32, "PNG cannot hold 32-bit"},
      {Mode::rgb, 3, 2, 8, "at most one alpha plane"},
  };
  for (const auto& c : cases) {
    const Picture picture = clitest::RandomPicture(c.mode, c.modePlanes, c.extras, 2, 2, c.bits, 1);
    EXPECT_NE(CheckFormatHolds(FileFormat::png, picture).reason.find(c.reason), std::string::npos) << c.reason;
    // The same picture must pass for TIFF, which shows that the refusal above comes from PNG's
    // limits and not from the picture.
    EXPECT_EQ(CheckFormatHolds(FileFormat::tiff, picture).reason, "") << c.reason;
  }
}

TEST(Files, BadFilesGiveAReason) {
  ScratchDir dir;
  // 64 x 64 pixels of 3 planes are 12288 bytes of samples, and random ones hardly compress, so
  // both files are far longer than the 100 bytes kept of the TIFF.
  const Picture picture = clitest::RandomPicture(Mode::rgb, 3, 0, 64, 64, 8, 9);
  ASSERT_EQ(clitest::WritePictureFile(dir.Path("good.png"), picture), "");
  ASSERT_EQ(clitest::WritePictureFile(dir.Path("good.tif"), picture), "");
  const std::string png = clitest::ReadBytes(dir.Path("good.png"));
  const std::string tif = clitest::ReadBytes(dir.Path("good.tif"));
  clitest::WriteBytes(dir.Path("cut.png"), png.substr(0, png.size() / 2));
  clitest::WriteBytes(dir.Path("cut.tif"), tif.substr(0, 100));
  clitest::WriteBytes(dir.Path("text.png"), "hello, not a picture\n");
  clitest::WriteBytes(dir.Path("empty.tif"), "");
  // Files of a few bytes that claim 32767 x 32767 pixels of 4 planes at 16 bits.
  const std::string claims = std::string(ORVEL_FUZZ_CORPUS) + "/fuzz_png/regression-claims-8-gib.png";
  const std::string pages = std::string(ORVEL_FUZZ_CORPUS) + "/fuzz_tiff/two-pages.tif";  // 4 x 4, then 3 x 3
  const std::string claimsTiff = std::string(ORVEL_FUZZ_CORPUS) + "/fuzz_tiff/regression-claims-8-gib.tif";
  // Kept in a string of its own because the table holds only a pointer into it; c_str() of a
  // temporary would dangle once the table is built.
  const std::string notAPicture = UnknownContentReason();
  const struct {
    std::string path;
    const char* reason;
    // Rows that leave out the last two fields get 1 GiB and page 0, which names no page: the
    // two-page file is then refused with a request for one. Pages count from 1.
    std::uint64_t budget = std::uint64_t(1) << 30;
    std::int32_t page = 0;
  } cases[] = {
      {dir.Path("missing.png"), "No such file"},
      {dir.Path("cut.png"), "corrupt PNG"},
      {dir.Path("cut.tif"), "corrupt TIFF"},
      {dir.Path("text.png"), notAPicture.c_str()},
      {dir.Path("empty.tif"), "empty"},
      {dir.Path("."), "is a folder"},
      {claims, "the file's 68 bytes cannot hold the 32767 x 32767 picture of 4 planes at 16 bits"},
      {claimsTiff, "bytes cannot hold the 32767 x 32767 picture of 4 planes at 16 bits"},
      {dir.Path("good.png"), "more than the memory budget of 20000 bytes", 20000},
      {dir.Path("good.png"), "is larger than the memory budget of 1000 bytes", 1000},
      {pages, "the TIFF file holds 2 pages; orvel filters one: pick it with --page N (1 to 2)"},
      {pages, "the TIFF file holds 2 pages, not a page 3", std::uint64_t(1) << 30, 3},
      {dir.Path("good.png"), "--page is for multi-page TIFF", std::uint64_t(1) << 30, 2},
  };
  // The claimed picture would take 32767 x 32767 x 4 x 2 bytes, just under 8 GiB, so it breaks the
  // 1 GiB budget too, yet the reason expected is the file's size. The 12288 bytes of good.png's
  // samples would fit in 20000 by themselves, so that refusal shows that the budget counts more
  // than the samples.
  for (const auto& c : cases) {
    Picture back;
    const std::string problem = ReadPicture(c.path, back, MemoryBudget{c.budget}, c.page).reason;
    EXPECT_NE(problem.find(c.reason), std::string::npos) << c.path << ": " << problem;
  }
  // The file refused above opens once a valid page is named; width 3 shows that it is the second
  // page and not the 4 x 4 first one.
  Picture second;
  ASSERT_EQ(ReadPicture(pages, second, DefaultMemoryBudget(), 2).reason, "");
  EXPECT_EQ(second.document.width, 3);
}

}  // namespace
