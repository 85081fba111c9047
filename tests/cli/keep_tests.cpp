// What the filter does not change comes out exactly as it went in: samples
// outside the area and extra planes (alpha) at every depth, 16-bit odd values
// included; --alpha filter hands the extra planes over like any other.
#include <fcntl.h>

#include <gtest/gtest.h>

#include <cstring>

#include "cli/run_filter.h"
#include "files/image_files.h"
#include "test_support.h"

namespace {

using namespace orvel;
using clitest::RunOrvel;
using clitest::ScratchDir;

// The module is loaded once, at the first call, and shared by later ones. A failed load is
// therefore reported in whichever test calls first.
const host::Module& TheModule() {
  static host::Module module = [] {
    host::Module m;
    EXPECT_EQ(host::LoadModule(host::DefaultModulePath(), m).reason, "");
    return m;
  }();
  return module;
}

Picture Read(const std::string& path) {
  Picture picture;
  EXPECT_EQ(ReadPicture(path, picture).reason, "") << path;
  return picture;
}

// The ending of the path picks the format. A failed ASSERT here returns from this helper only; the
// calling test is marked as failed but runs on.
void Write(const std::string& path, const Picture& picture) {
  FileFormat format = FileFormat::png;
  ASSERT_EQ(FormatFromPath(path, format).reason, "");
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_EQ(WritePicture(fd, path, format, picture, {}).reason, "");
}

// Compares the stored bytes, not the values, so floating-point samples must match bit for bit. The
// sample size comes from a alone, so both pictures need the same depth: at 16 bits, x = 5 means
// bytes 10 and 11 of the row.
bool SameSample(const Picture& a, const Picture& b, std::int32_t plane, std::int32_t x, std::int32_t y) {
  const std::size_t bytes = std::size_t(a.document.bitsPerSample / 8);
  return std::memcmp(a.document.Row(plane, y) + x * bytes, b.document.Row(plane, y) + x * bytes, bytes) == 0;
}

// The planes of the mode come first and the extras after them, so a plane index of modePlanes or
// more is an extra plane.
struct KeepCase {
  const char* file;
  Mode mode;
  std::int32_t modePlanes, extras, bits;
};

const KeepCase kKeepCases[] = {
    {"grey.png", Mode::grey, 1, 0, 8},
    {"grey-alpha16.png", Mode::grey, 1, 1, 16},
    {"rgba.png", Mode::rgb, 3, 1, 8},
    {"rgba16.png", Mode::rgb, 3, 1, 16},
    {"grey16.tif", Mode::grey, 1, 0, 16},
    {"rgba32.tif", Mode::rgb, 3, 1, 32},
    {"cmyk16.tif", Mode::cmyk, 4, 1, 16},
    {"lab16.tif", Mode::lab, 3, 0, 16},
    {"lab32.tif", Mode::lab, 3, 1, 32},
    {"grey-extras8.tif", Mode::grey, 1, 2, 8},
    {"multi3-32.tif", Mode::multichannel, 3, 0, 32},
};

// Each case is checked twice: the command's output against the same filter run in this process,
// which fixes every sample, then against the input, which fixes what must not have changed.
TEST(Keep, OutsideTheAreaAndExtraPlanesComeOutAsTheyWentIn) {
  ScratchDir dir;
  // Covers columns 3 to 22 and rows 5 to 13 of the 31 x 17 picture, leaving untouched samples on
  // all four sides. The --area text below repeats these numbers and has to change with them.
  const Area area{3, 5, 20, 9};
  std::uint32_t seed = 300;
  for (const KeepCase& c : kKeepCases) {
    for (const bool filterAlpha : {false, true}) {
      // The seed goes up on every pass, 301 to 322 over the 11 cases run twice, and serves both
      // the random picture and the filter.
      const Picture input = clitest::RandomPicture(c.mode, c.modePlanes, c.extras, 31, 17, c.bits, ++seed);
      const std::string in = dir.Path(std::string("in-") + c.file), out = dir.Path(std::string("out-") + c.file);
      Write(in, input);
      std::vector<std::string> args = {"difference",         in,   "--area", "3,5,20,9", "--seed",
                                       std::to_string(seed), "-o", out};
      if (filterAlpha) args.insert(args.end(), {"--alpha", "filter"});
      const auto run = RunOrvel(args);
      ASSERT_EQ(run.status, 0) << c.file << ": " << run.err;
      const Picture result = Read(out);

      // Starts as a copy of the input because RunModule filters the picture it is given in place.
      Picture expected = input;
      RunRequest request;
      request.filter = host::Filter::difference;
      request.area = area;
      request.filterExtras = filterAlpha;
      request.replay = true;
      // Replaying a recorded seed gives this run the same number the command got through --seed;
      // without it the two results could not be compared sample by sample.
      request.recorded = {{kSeedKey, std::int32_t(seed)}};
      ASSERT_EQ(RunModule(TheModule(), expected, request).result, 0);
      EXPECT_EQ(clitest::CompareSamples(expected, result), "") << c.file << (filterAlpha ? " (alpha filtered)" : "");

      std::int32_t changedExtras = 0;
      for (std::int32_t p = 0; p < input.document.planes; ++p) {
        for (std::int32_t y = 0; y < 17; ++y) {
          for (std::int32_t x = 0; x < 31; ++x) {
            const bool inside = x >= area.x && x < area.x + area.width && y >= area.y && y < area.y + area.height;
            const bool same = SameSample(input, result, p, x, y);
            // Outside the area no plane may change. Inside it the extra planes may change only
            // with --alpha filter, while the mode's own planes are left to the comparison with
            // expected.
            if (!inside || (p >= c.modePlanes && !filterAlpha)) {
              ASSERT_TRUE(same) << c.file << " plane " << p << " at " << x << "," << y;
            }
            changedExtras += inside && p >= c.modePlanes && !same;
          }
        }
      }
      // Guards against a run that accepts --alpha filter but leaves the extras alone. The count is
      // taken over all extra planes together, so one changed sample is enough.
      if (filterAlpha && c.extras > 0) {
        EXPECT_GT(changedExtras, 0) << c.file;
      }
    }
  }
}

// The area is the last pixel of the 40 x 30 picture, column 39 and row 29, where an error of one
// in the bounds would fall outside the picture or on a neighbour.
TEST(Keep, AOnePixelAreaLeavesEveryOtherSampleAlone) {
  ScratchDir dir;
  for (const char* file : {"a.png", "a.tif"}) {
    const Picture input = clitest::RandomPicture(Mode::rgb, 3, 1, 40, 30, 16, 7);
    Write(dir.Path(file), input);
    const auto run = RunOrvel(
        {"render", dir.Path(file), "--area", "39,29,1,1", "--seed", "1", "-o", dir.Path(std::string("o") + file)});
    ASSERT_EQ(run.status, 0) << run.err;
    const Picture result = Read(dir.Path(std::string("o") + file));
    std::int32_t changed = 0;
    for (std::int32_t p = 0; p < 4; ++p) {
      for (std::int32_t y = 0; y < 30; ++y) {
        for (std::int32_t x = 0; x < 40; ++x) changed += !SameSample(input, result, p, x, y);
      }
    }
    // One pixel has three colour samples, and alpha is not filtered here. This is an upper bound
    // because a filtered sample may come out with the value it had.
    EXPECT_LE(changed, 3) << file;
  }
}

// Both runs share the seed and differ only in --alpha, so any difference in the colour rows
// compared comes from how the extra plane was handled.
TEST(Keep, ColourPlanesDoNotDependOnWhetherAlphaIsFiltered) {
  ScratchDir dir;
  const auto kept = RunOrvel({"render", "--size", "64x48", "--mode", "rgb", "--extra-planes", "1", "--seed", "12", "-o",
                              dir.Path("kept.png")});
  const auto filtered = RunOrvel({"render", "--size", "64x48", "--mode", "rgb", "--extra-planes", "1", "--alpha",
                                  "filter", "--seed", "12", "-o", dir.Path("filtered.png")});
  ASSERT_EQ(kept.status, 0) << kept.err;
  ASSERT_EQ(filtered.status, 0) << filtered.err;
  const Picture a = Read(dir.Path("kept.png")), b = Read(dir.Path("filtered.png"));
  for (std::int32_t y = 0; y < 48; ++y) {
    ASSERT_EQ(std::memcmp(a.document.Row(0, y), b.document.Row(0, y), 64), 0) << y;
    ASSERT_EQ(std::memcmp(a.document.Row(2, y), b.document.Row(2, y), 64), 0) << y;
  }
}

// Plane 3, the alpha after red, green and blue, must equal that of a fresh canvas from MakeCanvas
// at each depth.
TEST(Keep, ANewCanvasWithAlphaIsOpaque) {
  ScratchDir dir;
  for (const auto& [file, bits] : {std::pair{"o.png", 8}, std::pair{"o16.png", 16}, std::pair{"o32.tif", 32}}) {
    const auto run = RunOrvel({"render", "--size", "20x10", "--mode", "rgb", "--extra-planes", "1", "--depth",
                               std::to_string(bits), "--seed", "2", "-o", dir.Path(file)});
    ASSERT_EQ(run.status, 0) << run.err;
    const Picture picture = Read(dir.Path(file));
    Picture opaque;
    ASSERT_EQ(MakeCanvas(Mode::rgb, 3, 1, 20, 10, bits, opaque).reason, "");
    for (std::int32_t y = 0; y < 10; ++y) {
      for (std::int32_t x = 0; x < 20; ++x) ASSERT_TRUE(SameSample(opaque, picture, 3, x, y)) << file;
    }
    // Pins the opaque value itself at 16 bits, the full 65535; the loop above shows only that the
    // command and MakeCanvas agree.
    if (bits == 16) {
      EXPECT_EQ(Row16(picture.document, 3, 0)[0], 65535);
    }
  }
}

}  // namespace

// --area is in the picture as viewers show it: a picture stored turned or
// mirrored (its orientation, in TIFF's tag or Exif's) has its area turned
// back into the samples as stored, and only those change.
TEST(Keep, AnAreaIsInThePictureAsViewersShowIt) {
  ScratchDir dir;
  constexpr std::int32_t kWidth = 30, kHeight = 20;  // as stored
  // Forty pixels, columns 2 to 6 and rows 3 to 10, which fit the picture whether it is shown as 30
  // x 20 or, for orientations 5 to 8, as 20 x 30.
  const Area shown{2, 3, 5, 8};
  // Where a pixel shown at (x, y) is stored, for each orientation (the first
  // row and column of the stored picture as Exif names them).
  const auto stored = [&](std::uint16_t orientation, std::int32_t x, std::int32_t y) -> std::pair<int, int> {
    switch (orientation) {
      case 2:
        return {kWidth - 1 - x, y};
      case 3:
        return {kWidth - 1 - x, kHeight - 1 - y};
      case 4:
        return {x, kHeight - 1 - y};
      case 5:
        return {y, x};
      case 6:
        return {y, kHeight - 1 - x};
      case 7:
        return {kWidth - 1 - y, kHeight - 1 - x};
      case 8:
        return {kWidth - 1 - y, x};
      default:
        return {x, y};
    }
  };
  for (std::uint16_t orientation = 1; orientation <= 8; ++orientation) {
    for (const char* name : {"in.tif", "in.png"}) {
      SCOPED_TRACE(std::string(name) + " orientation " + std::to_string(orientation));
      Picture input = clitest::RandomPicture(Mode::grey, 1, 0, kWidth, kHeight, 8, orientation);
      if (std::string(name) == "in.tif") {
        input.metadata.orientation = orientation;
      } else {
        input.metadata.exif = *ExifWithOrientation({}, orientation);
      }
      Write(dir.Path(name), input);
      const std::string area = std::to_string(shown.x) + "," + std::to_string(shown.y) + "," +
                               std::to_string(shown.width) + "," + std::to_string(shown.height);
      const auto run =
          RunOrvel({"difference", dir.Path(name), "--area", area, "--seed", "8", "-q", "-o", dir.Path("out.tif")});
      ASSERT_EQ(run.status, 0) << run.err;
      const Picture out = Read(dir.Path("out.tif"));
      // Marks the area in stored coordinates, since the input and the output are both compared as
      // stored, not as shown.
      std::vector<bool> inside(std::size_t(kWidth) * kHeight, false);
      for (std::int32_t y = shown.y; y < shown.y + shown.height; ++y) {
        for (std::int32_t x = shown.x; x < shown.x + shown.width; ++x) {
          const auto [sx, sy] = stored(orientation, x, y);
          inside[std::size_t(sy) * kWidth + std::size_t(sx)] = true;
        }
      }
      std::int32_t changedInside = 0;
      for (std::int32_t y = 0; y < kHeight; ++y) {
        for (std::int32_t x = 0; x < kWidth; ++x) {
          const bool same = SameSample(input, out, 0, x, y);
          if (!inside[std::size_t(y) * kWidth + std::size_t(x)]) {
            ASSERT_TRUE(same) << x << "," << y;
          }
          changedInside += !same;
        }
      }
      // More than half of the 40 samples must change, which leaves room for some that the filter
      // happens to give their old value.
      EXPECT_GT(changedInside, 20);
    }
  }
  // The area is checked against the picture as shown, and the message says
  // how it is stored.
  Picture turned = clitest::RandomPicture(Mode::grey, 1, 0, kWidth, kHeight, 8, 1);
  // Orientation 6 makes the stored 30 x 20 picture show as 20 x 30. The area 30 wide would fit the
  // stored samples but is refused, while 20 x 30, too tall for them, is exactly the whole picture
  // as shown and is accepted.
  turned.metadata.orientation = 6;
  Write(dir.Path("turned.tif"), turned);
  const auto wide = RunOrvel({"difference", dir.Path("turned.tif"), "--area", "0,0,30,20", "-o", dir.Path("x.tif")});
  EXPECT_EQ(wide.status, 1);
  EXPECT_EQ(wide.err,
            "orvel: the area 0,0,30,20 lies outside the 20 x 30 picture as viewers show it (stored 30 x 20, "
            "orientation 6)\n");
  const auto tall =
      RunOrvel({"difference", dir.Path("turned.tif"), "--area", "0,0,20,30", "-q", "-o", dir.Path("x.tif")});
  EXPECT_EQ(tall.status, 0) << tall.err;
}
