// Options that change nothing in a run get a warning, and the run goes on;
// a request the output format cannot hold is a usage error.
#include <gtest/gtest.h>

#include <algorithm>

#include "test_support.h"

namespace {

using clitest::RunOrvel;
using clitest::ScratchDir;

TEST(Warnings, OptionsWithoutEffectAreNamed) {
  ScratchDir dir;
  ASSERT_EQ(RunOrvel({"render", "--size", "16x8", "--mode", "rgb", "--seed", "1", "-o", dir.Path("in.png")}).status, 0);
  ASSERT_EQ(RunOrvel({"render", "--size", "16x8", "--seed", "1", "-o", dir.Path("grey.png")}).status, 0);
  const std::string in = dir.Path("in.png"), png = dir.Path("o.png"), tif = dir.Path("o.tif");
  // Shown turned a quarter clockwise: PNG, JPEG and WebP say so in Exif.
  const std::string turned = dir.Path("turned.tif");
  orvel::Picture picture = clitest::RandomPicture(orvel::Mode::rgb, 3, 0, 16, 8, 8, 1);
  picture.metadata.orientation = 6;
  ASSERT_EQ(clitest::WritePictureFile(turned, picture), "");
  const struct {
    std::vector<std::string> args;
    std::string warning;  // empty: none
  } cases[] = {
      {{"render", "--size", "8x8", "--depth", "16", "--fg", "red", "-o", png}, "--fg has no effect at 16 bits"},
      {{"render", "--size", "8x8", "--depth", "32", "--bg", "#fff", "-o", tif}, "--bg has no effect at 32 bits"},
      // The difference filter blends the colours too, at 8 bits.
      {{"difference", in, "--fg", "navy", "-o", png}, ""},
      {{"difference", in, "--depth", "16", "--fg", "navy", "-o", png}, "--fg has no effect at 16 bits"},
      {{"render", "--size", "8x8", "--fg", "tomato", "-o", png},
       "--fg gives 3 values, the grey picture takes 1: the rest are left out; --mode rgb would colour the clouds\n"},
      {{"render", dir.Path("grey.png"), "--bg", "navy", "-o", png},
       "--bg gives 3 values, the grey picture takes 1: the rest are left out\n"},
      {{"render", "--size", "8x8", "--fg", "grey", "-o", png}, ""},
      {{"render", "--size", "8x8", "--mode", "rgb", "--fg", "tomato", "-o", png}, ""},
      {{"render", "--size", "8x8", "--compress", "lzw", "-o", png}, "--compress has no effect on PNG output"},
      {{"render", "--size", "8x8", "--png-level", "6", "-o", tif}, "--png-level has no effect on TIFF output"},
      {{"render", "--size", "8x8", "--png-level", "6", "-o", png}, ""},
      {{"render", "--size", "8x8", "--deflate-level", "3", "-o", png}, "--deflate-level has no effect on PNG output"},
      {{"render", "--size", "8x8", "--deflate-level", "3", "--compress", "lzw", "-o", tif},
       "--deflate-level has no effect on TIFF output compressed with lzw"},
      {{"render", "--size", "8x8", "--deflate-level", "3", "--compress", "deflate", "-o", tif}, ""},
      {{"render", "--size", "8x8", "--quality", "80", "-o", png}, "--quality has no effect on PNG output"},
      {{"render", "--size", "8x8", "--quality", "80", "--format", "jpeg", "-o", png}, ""},
      {{"render", "--size", "8x8", "--quality", "80", "--format", "webp", "-o", png}, ""},
      {{"render", "--size", "8x8", "--alpha", "filter", "-o", png}, "--alpha filter has no effect"},
      {{"render", "--size", "8x8", "--extra-planes", "1", "--alpha", "filter", "-o", png}, ""},
      {{"render", "--size", "8x8", "--strip", "-o", png}, ""},  // it leaves out the recipe
      {{"render", "--size", "8x8", "--sync", "--format", "png", "-o", "-"}, "--sync has no effect on standard output"},
      {{"render", "--size", "8x8", "--fine", "-o", png}, "--fine has no effect at 8 bits"},
      {{"render", "--size", "8x8", "--depth", "32", "--fine", "-o", tif}, "--fine has no effect at 32 bits"},
      {{"render", "--size", "8x8", "--depth", "16", "--fine", "-o", png}, ""},
      {{"render", "--size", "8x8", "--fg", "red", "--gradient", "sky", "-o", png},
       "--fg has no effect with --gradient: the ramp colours the picture"},
      {{"render", dir.Path("grey.png"), "--gradient", "navy, white", "-o", png},
       "--gradient gives 3 values, the grey picture takes 1: the rest are left out"},
      {{"render", dir.Path("grey.png"), "--gradient", "black, white", "-o", png}, ""},
      {{"difference", turned, "-o", png}, ""},
      {{"difference", turned, "-o", dir.Path("o.jpg")}, ""},
      {{"difference", turned, "-o", dir.Path("o.webp")}, ""},
      {{"difference", turned, "-o", dir.Path("o.ppm")}, "PPM output cannot hold the input's orientation (6)"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--seed", "2", "-q"});
    const auto run = RunOrvel(args);
    EXPECT_EQ(run.status, 0) << c.warning << ": " << run.err;
    if (c.warning.empty()) {
      EXPECT_EQ(run.err, "") << args[2];
    } else {
      EXPECT_EQ(run.err.rfind("orvel: warning: " + c.warning, 0), 0u) << run.err;
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
  }
}

TEST(Warnings, WhatTheOutputCannotHoldIsAUsageError) {
  ScratchDir dir;
  ASSERT_EQ(RunOrvel({"render", "--size", "8x8", "--mode", "cmyk", "-q", "-o", dir.Path("cmyk.tif")}).status, 0);
  ASSERT_EQ(RunOrvel({"render", "--size", "8x8", "--depth", "32", "-q", "-o", dir.Path("float.tif")}).status, 0);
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
    EXPECT_FALSE(clitest::Exists(dir.Path("x.png")));
    EXPECT_FALSE(clitest::Exists(dir.Path("x.tif")));
  }
}

// The ways out a refusal names, each as the change it makes to the command
// line: {"--depth", "16"}, {"--strip", ""} or {"-o", ".tif"}. The message
// ends "; give --depth 8 or 16, or give --strip, or write a .tif or .exr file".
std::vector<std::pair<std::string, std::string>> HintedChanges(const std::string& message) {
  std::vector<std::pair<std::string, std::string>> changes;
  const std::size_t semicolon = message.rfind("; ");
  if (semicolon == std::string::npos) return changes;
  std::string rest = message.substr(semicolon + 2);
  if (!rest.empty() && rest.back() == '\n') rest.pop_back();
  const auto split = [](std::string text, const std::string& separator) {
    std::vector<std::string> parts;
    for (std::size_t at; (at = text.find(separator)) != std::string::npos; text.erase(0, at + separator.size())) {
      parts.push_back(text.substr(0, at));
    }
    parts.push_back(text);
    return parts;
  };
  for (const std::string& way : split(rest, ", or ")) {
    if (way.rfind("give --depth ", 0) == 0) {
      for (const std::string& bits : split(way.substr(13), " or ")) changes.emplace_back("--depth", bits);
    } else if (way == "give --strip") {
      changes.emplace_back("--strip", "");
    } else if (way.rfind("write a ", 0) == 0 && way.ends_with(" file")) {
      std::string list = way.substr(8, way.size() - 13);
      std::replace(list.begin(), list.end(), ',', ' ');
      for (const std::string& part : split(list, " ")) {
        if (part.rfind(".", 0) == 0) changes.emplace_back("-o", part);
      }
    } else {
      changes.emplace_back("unknown", way);
    }
  }
  return changes;
}

// Every way out a refusal names is run, and works.
TEST(Warnings, EveryHintTheCommandGivesWorks) {
  ScratchDir dir;
  const std::string cmyk = dir.Path("cmyk.tif"), deep = dir.Path("deep.png");
  ASSERT_EQ(RunOrvel({"render", "--size", "8x8", "--mode", "cmyk", "-q", "-o", cmyk}).status, 0);
  ASSERT_EQ(RunOrvel({"render", "--size", "8x8", "--depth", "16", "-q", "-o", deep}).status, 0);
  const std::vector<std::string> canvas = {"render", "--size", "8x8"};
  const std::vector<std::vector<std::string>> refused = {
      {"--depth", "16", "-o", "x.jpg"},
      {"--depth", "32", "-o", "x.jpg"},
      {"--depth", "32", "-o", "x.png"},
      {"--depth", "32", "-o", "x.pgm"},
      {"--depth", "16", "--mode", "rgb", "-o", "x.webp"},
      {"-o", "x.exr"},
      {"--mode", "cmyk", "-o", "x.exr"},
      {"--mode", "rgb", "--extra-planes", "1", "-o", "x.jpg"},
      {"--mode", "rgb", "--extra-planes", "2", "-o", "x.png"},
      {"--mode", "lab", "-o", "x.pam"},
      {"--mode", "rgb", "-o", "x.pgm"},
      {"--extra-planes", "1", "-o", "x.ppm"},
      {"difference", cmyk, "-o", "x.png"},
      {"difference", deep, "-o", "x.jpg"},
  };
  for (const std::vector<std::string>& given : refused) {
    std::vector<std::string> args = given[0] == "difference" ? std::vector<std::string>{} : canvas;
    args.insert(args.end(), given.begin(), given.end());
    const auto out = std::find(args.begin(), args.end(), "-o") + 1;
    *out = dir.Path(*out);
    const auto run = RunOrvel(args);
    ASSERT_EQ(run.status, 2) << *out << ": " << run.err;
    const auto changes = HintedChanges(run.err);
    EXPECT_FALSE(changes.empty()) << run.err;
    for (const auto& [option, value] : changes) {
      SCOPED_TRACE(run.err + "tried " + option + " " + value);
      std::vector<std::string> fixed = args;
      const auto at = std::find(fixed.begin(), fixed.end(), option);
      if (option == "-o") {
        at[1] = at[1].substr(0, at[1].rfind('.')) + value;
      } else if (at != fixed.end() && !value.empty()) {
        at[1] = value;
      } else {
        fixed.push_back(option);
        if (!value.empty()) fixed.push_back(value);
      }
      fixed.push_back("-q");
      const auto tried = RunOrvel(fixed);
      EXPECT_EQ(tried.status, 0) << tried.err;
    }
  }
}

}  // namespace
