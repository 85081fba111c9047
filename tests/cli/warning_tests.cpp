// Options that change nothing in a run get a warning, and the run goes on;
// a request the output format cannot hold is a usage error.
#include <gtest/gtest.h>

#include "test_support.h"

namespace {

using clitest::RunOrvel;
using clitest::ScratchDir;

// Each row is one run that must exit 0; its stderr is then compared with the one warning expected,
// or with nothing. Many rows pair an option where it is idle with the same option where it counts,
// so a warning given too freely fails as well.
TEST(Warnings, OptionsWithoutEffectAreNamed) {
  ScratchDir dir;
  ASSERT_EQ(RunOrvel({"render", "--size", "16x8", "--mode", "rgb", "--seed", "1", "-o", dir.Path("in.png")}).status, 0);
  const std::string in = dir.Path("in.png"), png = dir.Path("o.png"), tif = dir.Path("o.tif");
  // Shown turned a quarter clockwise: PNG, JPEG and WebP say so in Exif.
  const std::string turned = dir.Path("turned.tif");
  // Three mode planes, no extras, 16x8 at 8 bits. The orientation is set on the picture before
  // writing, so the command meets it as a property of its input file.
  orvel::Picture picture = clitest::RandomPicture(orvel::Mode::rgb, 3, 0, 16, 8, 8, 1);
  picture.metadata.orientation = 6;
  ASSERT_EQ(clitest::WritePictureFile(turned, picture), "");
  // The output format follows --format before the file name: --quality 80 with o.png warns, but
  // adding --format jpeg to the same name does not. Without --mode the canvas is grey, so tomato's
  // 3 values do not fit its 1 plane, while the colour grey does.
  const struct {
    std::vector<std::string> args;
    std::string warning;  // empty: none
  } cases[] = {
      {{"render", "--size", "8x8", "--depth", "16", "--fg", "red", "-o", png}, "--fg has no effect at 16 bits"},
      {{"render", "--size", "8x8", "--depth", "32", "--bg", "#fff", "-o", tif}, "--bg has no effect at 32 bits"},
      {{"difference", in, "--fg", "navy", "-o", png}, "--fg has no effect on the difference filter"},
      {{"render", "--size", "8x8", "--fg", "tomato", "-o", png}, "--fg gives 3 values, the grey picture takes 1"},
      {{"render", "--size", "8x8", "--fg", "grey", "-o", png}, ""},
      {{"render", "--size", "8x8", "--mode", "rgb", "--fg", "tomato", "-o", png}, ""},
      {{"render", "--size", "8x8", "--compress", "lzw", "-o", png}, "--compress has no effect on PNG output"},
      {{"render", "--size", "8x8", "--png-level", "6", "-o", tif}, "--png-level has no effect on TIFF output"},
      {{"render", "--size", "8x8", "--png-level", "6", "-o", png}, ""},
      {{"render", "--size", "8x8", "--quality", "80", "-o", png}, "--quality has no effect on PNG output"},
      {{"render", "--size", "8x8", "--quality", "80", "--format", "jpeg", "-o", png}, ""},
      {{"render", "--size", "8x8", "--quality", "80", "--format", "webp", "-o", png}, ""},
      {{"render", "--size", "8x8", "--alpha", "filter", "-o", png}, "--alpha filter has no effect"},
      {{"render", "--size", "8x8", "--extra-planes", "1", "--alpha", "filter", "-o", png}, ""},
      {{"render", "--size", "8x8", "--strip", "-o", png}, "--strip has no effect on a new canvas"},
      {{"render", "--size", "8x8", "--sync", "--format", "png", "-o", "-"}, "--sync has no effect on standard output"},
      {{"difference", turned, "-o", png}, ""},
      {{"difference", turned, "-o", dir.Path("o.jpg")}, ""},
      {{"difference", turned, "-o", dir.Path("o.webp")}, ""},
      {{"difference", turned, "-o", dir.Path("o.ppm")}, "PPM output cannot keep the input's TIFF orientation (6)"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    // The rows that expect a warning run with -q too, so -q must not silence warnings.
    args.insert(args.end(), {"--seed", "2", "-q"});
    const auto run = RunOrvel(args);
    EXPECT_EQ(run.status, 0) << c.warning << ": " << run.err;
    if (c.warning.empty()) {
      EXPECT_EQ(run.err, "") << args[2];
    } else {
      // rfind from position 0 matches only at the start, so a row may give just the beginning of
      // the warning's text.
      EXPECT_EQ(run.err.rfind("orvel: warning: " + c.warning, 0), 0u) << run.err;
      // One line break means one warning and no other line beside it.
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
  }
}

TEST(Warnings, WhatTheOutputCannotHoldIsAUsageError) {
  ScratchDir dir;
  ASSERT_EQ(RunOrvel({"render", "--size", "8x8", "--mode", "cmyk", "-q", "-o", dir.Path("cmyk.tif")}).status, 0);
  ASSERT_EQ(RunOrvel({"render", "--size", "8x8", "--depth", "32", "-q", "-o", dir.Path("float.tif")}).status, 0);
  // In the last row --format png wins over the name x.tif, so lab is refused although a TIFF could
  // hold it.
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"difference", dir.Path("cmyk.tif"), "-o", dir.Path("x.png")}, "PNG cannot hold cmyk pictures"},
      {{"difference", dir.Path("float.tif"), "-o", dir.Path("x.png")}, "PNG cannot hold 32-bit float samples"},
      {{"render", "--size", "8x8", "--extra-planes", "2", "-o", dir.Path("x.png")}, "at most one alpha plane"},
      {{"render", "--size", "8x8", "--mode", "lab", "--format", "png", "-o", dir.Path("x.tif")}, "PNG cannot hold lab"},
  };
  for (const auto& c : cases) {
    const auto run = RunOrvel(c.args);
    EXPECT_EQ(run.status, 2) << c.message << ": " << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // A refused run must leave no file under either name. The rows share one folder, so a file
    // left by one row fails the later rows too.
    EXPECT_FALSE(clitest::Exists(dir.Path("x.png")));
    EXPECT_FALSE(clitest::Exists(dir.Path("x.tif")));
  }
}

}  // namespace
