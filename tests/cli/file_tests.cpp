// PNG and TIFF files read back to exactly the samples written, in every mode
// and depth a format holds; the rest is refused with a reason.
#include <fcntl.h>
#include <png.h>
#include <tiffio.h>

#include <gtest/gtest.h>

#include "image_files.h"
#include "test_support.h"

namespace {

using namespace orvel;
using clitest::ScratchDir;

std::string Write(const std::string& path, const Picture& picture, WriteOptions options = {}) {
  FileFormat format = FileFormat::png;
  std::string problem = FormatFromPath(path, format);
  if (!problem.empty()) return problem;
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  return WritePicture(fd, path, format, picture, options);
}

struct FileCase {
  const char* name;
  Mode mode;
  std::int32_t modePlanes;
  std::int32_t extras;
  std::int32_t bits;
};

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
    ASSERT_EQ(
        CheckFormatHolds(c.name[std::string(c.name).size() - 1] == 'g' ? FileFormat::png : FileFormat::tiff, picture),
        "")
        << c.name;
    ASSERT_EQ(Write(dir.Path(c.name), picture), "") << c.name;
    Picture back;
    ASSERT_EQ(ReadPicture(dir.Path(c.name), back), "") << c.name;
    EXPECT_EQ(clitest::CompareSamples(picture, back), "") << c.name;
    EXPECT_EQ(back.modePlanes, c.modePlanes) << c.name;
    EXPECT_EQ(back.extras.size(), std::size_t(c.extras)) << c.name;
  }
}

TEST(Files, CompressedTiffReadsBackExactly) {
  ScratchDir dir;
  for (TiffCompression compression : {TiffCompression::lzw, TiffCompression::deflate}) {
    for (std::int32_t bits : {8, 16, 32}) {
      const Picture picture = clitest::RandomPicture(Mode::rgb, 3, 0, 300, 40, bits, std::uint32_t(bits));
      WriteOptions options;
      options.tiffCompression = compression;
      ASSERT_EQ(Write(dir.Path("c.tif"), picture, options), "");
      Picture back;
      ASSERT_EQ(ReadPicture(dir.Path("c.tif"), back), "");
      EXPECT_EQ(clitest::CompareSamples(picture, back), "") << bits;
    }
  }
}

TEST(Files, EveryPngLevelReadsBackExactly) {
  ScratchDir dir;
  const Picture picture = clitest::RandomPicture(Mode::grey, 1, 0, 64, 64, 8, 5);
  for (int level = 0; level <= 9; level += 3) {
    WriteOptions options;
    options.pngLevel = level;
    ASSERT_EQ(Write(dir.Path("l.png"), picture, options), "");
    Picture back;
    ASSERT_EQ(ReadPicture(dir.Path("l.png"), back), "");
    EXPECT_EQ(clitest::CompareSamples(picture, back), "") << level;
  }
}

TEST(Files, LabIsStoredWithZeroChromaAtTheNeutral) {
  ScratchDir dir;
  for (std::int32_t bits : {8, 16, 32}) {
    Picture canvas;
    MakeCanvas(Mode::lab, 3, 0, 4, 4, bits, canvas);  // neutral a* and b*
    ASSERT_EQ(Write(dir.Path("n.tif"), canvas), "");
    TIFF* tif = TIFFOpen(dir.Path("n.tif").c_str(), "r");
    ASSERT_NE(tif, nullptr);
    std::vector<std::uint8_t> line(std::size_t(TIFFScanlineSize(tif)));
    ASSERT_GE(TIFFReadScanline(tif, line.data(), 0, 0), 0);
    TIFFClose(tif);
    const std::size_t bytes = std::size_t(bits / 8);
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
    EXPECT_NE(CheckFormatHolds(FileFormat::png, picture).find(c.reason), std::string::npos) << c.reason;
    EXPECT_EQ(CheckFormatHolds(FileFormat::tiff, picture), "") << c.reason;
  }
}

TEST(Files, BadFilesGiveAReason) {
  ScratchDir dir;
  const Picture picture = clitest::RandomPicture(Mode::rgb, 3, 0, 64, 64, 8, 9);
  ASSERT_EQ(Write(dir.Path("good.png"), picture), "");
  ASSERT_EQ(Write(dir.Path("good.tif"), picture), "");
  const std::string png = clitest::ReadBytes(dir.Path("good.png"));
  const std::string tif = clitest::ReadBytes(dir.Path("good.tif"));
  clitest::WriteBytes(dir.Path("cut.png"), png.substr(0, png.size() / 2));
  clitest::WriteBytes(dir.Path("cut.tif"), tif.substr(0, 100));
  clitest::WriteBytes(dir.Path("text.png"), "hello, not a picture\n");
  clitest::WriteBytes(dir.Path("empty.tif"), "");
  const struct {
    const char* name;
    const char* reason;
  } cases[] = {
      {"missing.png", "No such file"},   {"cut.png", "corrupt PNG"}, {"cut.tif", "corrupt TIFF"},
      {"text.png", "not a PNG or TIFF"}, {"empty.tif", "empty"},     {".", "Is a directory"},
  };
  for (const auto& c : cases) {
    Picture back;
    const std::string problem = ReadPicture(dir.Path(c.name), back);
    EXPECT_NE(problem.find(c.reason), std::string::npos) << c.name << ": " << problem;
  }
}

}  // namespace
