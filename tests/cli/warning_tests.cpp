// Options that change nothing in a run get a warning, and the run goes on;
// a request the output format cannot hold is a usage error.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "test_support.h"

namespace {

using clitest::RunOrvel;
using clitest::ScratchDir;

// Runs each command of the table and compares its standard error with the row's warning. Every run
// must end with status 0, whether it warns or not, so a warning that turned into a refusal fails
// here too.
TEST(Warnings, OptionsWithoutEffectAreNamed) {
  ScratchDir dir;
  // One rgb input and one grey input, since whether a colour fits depends on the picture's planes:
  // navy gives 3 values, which in.png takes, while grey.png takes 1 and draws a warning.
  ASSERT_EQ(RunOrvel({"render", "--size", "16x8", "--mode", "rgb", "--seed", "1", "-o", dir.Path("in.png")}).status, 0);
  ASSERT_EQ(RunOrvel({"render", "--size", "16x8", "--seed", "1", "-o", dir.Path("grey.png")}).status, 0);
  const std::string in = dir.Path("in.png"), png = dir.Path("o.png"), tif = dir.Path("o.tif");
  // Shown turned a quarter clockwise: PNG, JPEG and WebP say so in Exif.
  const std::string turned = dir.Path("turned.tif");
  orvel::Picture picture = clitest::RandomPicture(orvel::Mode::rgb, 3, 0, 16, 8, 8, 1);
  // The PPM row at the end of the table expects this very number in its warning, so the two must
  // change together.
  picture.metadata.orientation = 6;
  ASSERT_EQ(clitest::WritePictureFile(turned, picture), "");
  // A warning is matched as the start of the line, so a row may stop early, as "--alpha filter has
  // no effect" does. A row that ends in a line break pins the whole text: the --bg row for
  // grey.png thus also proves that no advice about --mode rgb follows when the picture comes from
  // a file.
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
    // Appended to every row, none of which gives a seed itself. Warnings are expected in spite of
    // -q, and a row without one expects no output on standard error at all.
    args.insert(args.end(), {"--seed", "2", "-q"});
    const auto run = RunOrvel(args);
    EXPECT_EQ(run.status, 0) << c.warning << ": " << run.err;
    if (c.warning.empty()) {
      // The third argument is only a label for the failure message, so each row needs at least
      // three.
      EXPECT_EQ(run.err, "") << args[2];
    } else {
      // Searching backwards from position 0 can match only at position 0, which makes this a test
      // for a prefix.
      EXPECT_EQ(run.err.rfind("orvel: warning: " + c.warning, 0), 0u) << run.err;
      // One line break means one warning: a second one beside the expected text fails the row.
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
  }
}

// A refusal must give status 2, name the reason and leave no output file behind.
TEST(Warnings, WhatTheOutputCannotHoldIsAUsageError) {
  ScratchDir dir;
  // TIFF holds both of these pictures, so the first two rows below are refused for their PNG
  // output and not for their input.
  ASSERT_EQ(RunOrvel({"render", "--size", "8x8", "--mode", "cmyk", "-q", "-o", dir.Path("cmyk.tif")}).status, 0);
  ASSERT_EQ(RunOrvel({"render", "--size", "8x8", "--depth", "32", "-q", "-o", dir.Path("float.tif")}).status, 0);
  const struct {
    std::vector<std::string> args;
    // Looked for anywhere in standard error, so a fragment of the message is enough.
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
    // The last row names x.tif but asks for PNG with --format, so both names are checked. The
    // folder is shared by all rows: a file left by one row also fails those after it.
    EXPECT_FALSE(clitest::Exists(dir.Path("x.tif")));
  }
}

// Cuts the text at each separator, which must not be empty or the loop would not end. There is
// always at least one part: a text without the separator comes back whole, and an empty text gives
// one empty part.
std::vector<std::string> Split(std::string text, const std::string& separator) {
  std::vector<std::string> parts;
  for (std::size_t at; (at = text.find(separator)) != std::string::npos; text.erase(0, at + separator.size())) {
    parts.push_back(text.substr(0, at));
  }
  // What is left after the last separator, empty if the text ended with one.
  parts.push_back(text);
  return parts;
}

// "a, b or c" as its items.
std::vector<std::string> ListItems(const std::string& list) {
  std::vector<std::string> items;
  // Commas go first, then " or " within each part: ".png, .tif or .pam" gives ".png" and ".tif or
  // .pam", and then three items.
  for (const std::string& part : Split(list, ", ")) {
    for (const std::string& item : Split(part, " or ")) items.push_back(item);
  }
  return items;
}

// A change to a command line a message suggests: the option whose value it
// sets (added where the line has none), "-o" for the output's extension,
// "-o=" for the whole output, "--strip" to add, or "rename" for the option
// the line misspelt.
using Change = std::pair<std::string, std::string>;

// The ways out a message names:
//   "...; give --depth 8 or 16, or give --strip, or write a .tif or .exr file"
//   "...: name it .png, .tif or .pam, or give --format"
//   "...: give its --format (png, tiff or pam)"
//   "...; the nearest sizes that do: 256x256, 128x256"
//   "...: did you mean --size?"
//   "...; tell them apart with %i, the file's number: -o 'out/%n-%i.%e'"
std::vector<Change> HintedChanges(std::string message) {
  std::vector<Change> changes;
  // The offsets below count back from the end of the message, so its line break has to go first.
  if (!message.empty() && message.back() == '\n') message.pop_back();
  std::size_t at = 0;
  // The branches run from particular wordings to the general "; " at the end. The messages on
  // sizes and on %i contain "; " as well and would be misread if that branch came earlier. A
  // message that fits no branch gives an empty list, which the test reports.
  if ((at = message.find("did you mean ")) != std::string::npos) {
    // The searched words are 13 characters long, and one more is taken off for the question mark:
    // "did you mean --size?" gives "--size".
    changes.emplace_back("rename", message.substr(at + 13, message.size() - at - 14));
  } else if ((at = message.find("the nearest sizes that do: ")) != std::string::npos) {
    for (const std::string& size : ListItems(message.substr(at + 27))) changes.emplace_back("--size", size);
  } else if ((at = message.find("give its --format (")) != std::string::npos) {
    // Skips the 19 characters up to and including the bracket, and drops the closing one: "(png,
    // tiff or pam)" gives three changes.
    for (const std::string& name : ListItems(message.substr(at + 19, message.size() - at - 20))) {
      changes.emplace_back("--format", name);
    }
  } else if ((at = message.find(": name it ")) != std::string::npos && message.ends_with(", or give --format")) {
    // Takes what lies between the 10 characters of ": name it " and the 18 of ", or give
    // --format". That last way names no value, so no change is made from it.
    for (const std::string& ext : ListItems(message.substr(at + 10, message.size() - at - 10 - 18))) {
      changes.emplace_back("-o", ext);
    }
  } else if ((at = message.find("the file's number: -o '")) != std::string::npos) {
    // Takes the text between the quotes: 23 characters lead up to it and the closing quote is the
    // 24th left out.
    changes.emplace_back("-o=", message.substr(at + 23, message.size() - at - 24));
  } else if ((at = message.rfind("; ")) != std::string::npos) {
    // Splitting at ", or " keeps "give --depth 8 or 16" in one piece; its plain " or " is split
    // afterwards, into one change for each depth.
    for (const std::string& way : Split(message.substr(at + 2), ", or ")) {
      if (way.rfind("give --depth ", 0) == 0) {
        for (const std::string& bits : Split(way.substr(13), " or ")) changes.emplace_back("--depth", bits);
      } else if (way == "give --strip") {
        changes.emplace_back("--strip", "");
      } else if (way.rfind("write a ", 0) == 0 && way.ends_with(" file")) {
        // Cuts "write a " (8 characters) and " file" (5), which makes the 13: "write a .tif or
        // .exr file" gives ".tif" and ".exr".
        for (const std::string& ext : ListItems(way.substr(8, way.size() - 13))) changes.emplace_back("-o", ext);
      } else {
        // A wording not known here is kept, not skipped: Changed adds it to the command line as
        // arguments, so it gets tried like the others.
        changes.emplace_back("unknown", way);
      }
    }
  }
  return changes;
}

// Works on its own copy of the arguments, so the caller can apply each change to the same refused
// line. A "rename" needs the misspelt option among them, and "-o" needs an output there.
std::vector<std::string> Changed(std::vector<std::string> args, const Change& change, const std::string& wrong) {
  const auto& [option, value] = change;
  if (option == "rename") {
    *std::find(args.begin(), args.end(), wrong) = value;
    return args;
  }
  const auto at = std::find(args.begin(), args.end(), option == "-o=" ? "-o" : option);
  if (option == "-o") {
    // Standard output has no extension to swap, so "-" with ".tif" becomes "x.tif"; otherwise the
    // text from the last dot on is replaced, "x.jpg" becoming "x.tif".
    at[1] = at[1] == "-" ? "x" + value : at[1].substr(0, at[1].rfind('.')) + value;
  } else if (at != args.end() && !value.empty()) {
    // The option is there already, so its value is replaced in place: "--size 8x8" becomes "--size
    // 256x256". "-o=" comes here too, as it was looked up as "-o".
    at[1] = value;
  } else {
    args.push_back(option);
    if (!value.empty()) args.push_back(value);
  }
  return args;
}

// Every way out a refusal names is run, and works.
TEST(Warnings, EveryHintTheCommandGivesWorks) {
  ScratchDir dir;
  const std::string cmyk = dir.Path("cmyk.tif"), deep = dir.Path("deep.png");
  ASSERT_EQ(RunOrvel({"render", "--size", "8x8", "--mode", "cmyk", "-q", "-o", cmyk}).status, 0);
  ASSERT_EQ(RunOrvel({"render", "--size", "8x8", "--depth", "16", "-q", "-o", deep}).status, 0);
  // Two inputs of the same name in different folders: "o-%n.%e" gives both the same output name,
  // which is what the last row needs to be refused.
  for (const char* folder : {"a", "b"}) {
    mkdir(dir.Path(folder).c_str(), 0755);
    ASSERT_EQ(RunOrvel({"render", "--size", "8x8", "-q", "-o", dir.Path(std::string(folder) + "/x.png")}).status, 0);
  }
  const std::vector<std::string> canvas = {"render", "--size", "8x8"};
  const struct {
    std::vector<std::string> args;  // after a new canvas's, but for a difference run
    // Usage errors give 2; the --tileable row, whose canvas of 8x8 is the trouble, gives 1.
    int status;
    std::string wrong;  // the misspelt option
  } refused[] = {
      {{"--depth", "16", "-o", "x.jpg"}, 2, ""},
      {{"--depth", "32", "-o", "x.jpg"}, 2, ""},
      {{"--depth", "32", "-o", "x.png"}, 2, ""},
      {{"--depth", "32", "-o", "x.pgm"}, 2, ""},
      {{"--depth", "16", "--mode", "rgb", "-o", "x.webp"}, 2, ""},
      {{"-o", "x.exr"}, 2, ""},
      {{"--mode", "cmyk", "-o", "x.exr"}, 2, ""},
      {{"--mode", "rgb", "--extra-planes", "1", "-o", "x.jpg"}, 2, ""},
      {{"--mode", "rgb", "--extra-planes", "2", "-o", "x.png"}, 2, ""},
      {{"--mode", "lab", "-o", "x.pam"}, 2, ""},
      {{"--mode", "rgb", "-o", "x.pgm"}, 2, ""},
      {{"--extra-planes", "1", "-o", "x.ppm"}, 2, ""},
      {{"difference", cmyk, "-o", "x.png"}, 2, ""},
      {{"difference", deep, "-o", "x.jpg"}, 2, ""},
      {{"--depth", "16", "-o", "x.picture"}, 2, ""},
      {{"difference", cmyk, "-o", "x.picture"}, 2, ""},
      {{"--depth", "32", "-o", "-"}, 2, ""},
      {{"difference", deep, "-o", "-"}, 2, ""},
      {{"--tileable", "-o", "x.png"}, 1, ""},
      {{"--sede", "3", "-o", "x.png"}, 2, "--sede"},
      {{"difference", dir.Path("a/x.png"), dir.Path("b/x.png"), "-o", "o-%n.%e"}, 2, ""},
  };
  for (const auto& c : refused) {
    // Only a row that starts with "difference" is a whole command; the others follow the canvas
    // arguments.
    std::vector<std::string> args = c.args[0] == "difference" ? std::vector<std::string>{} : canvas;
    args.insert(args.end(), c.args.begin(), c.args.end());
    // Points at the value after "-o", which every row has. It stays valid because args does not
    // grow after this.
    const auto out = std::find(args.begin(), args.end(), "-o") + 1;
    if (*out != "-") *out = dir.Path(*out);
    const auto run = RunOrvel(args);
    ASSERT_EQ(run.status, c.status) << *out << ": " << run.err;
    const auto changes = HintedChanges(run.err);
    EXPECT_FALSE(changes.empty()) << run.err;
    for (const Change& change : changes) {
      // Shows the refusal and the change tried with any failure below, as one message may name
      // several ways out.
      SCOPED_TRACE(run.err + "tried " + change.first + " " + change.second);
      // Each change is made alone, from the refused line: every way out must be enough by itself,
      // not only together with the others.
      std::vector<std::string> fixed = Changed(args, change, c.wrong);
      fixed.push_back("-q");
      const auto tried = RunOrvel(fixed);
      // Only the status counts, so a way out may still bring a warning.
      EXPECT_EQ(tried.status, 0) << tried.err;
    }
  }
}

}  // namespace
