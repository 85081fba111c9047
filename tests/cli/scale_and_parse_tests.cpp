// The command's sample scales, recording files, colours and command line.
#include <gtest/gtest.h>

#include <sstream>

#include <cmath>
#include <limits>

#include "cli/options.h"
#include "cli/recording.h"
#include "cli/run_filter.h"
#include "files/host_scales.h"

namespace {

using namespace orvel;

// The host counts from 0 to 32768 and the file from 0 to 65535, so there is room for each host
// value to have a file value of its own. The loop tries them all and expects the way out and back
// to be exact.
TEST(SampleScale, EveryHostValueSurvivesTheFileScale) {
  for (std::uint32_t v = 0; v <= kHostMax16; ++v) {
    ASSERT_EQ(FileToHost16(HostToFile16(std::uint16_t(v))), v) << v;
  }
  EXPECT_EQ(HostToFile16(0), 0);
  EXPECT_EQ(HostToFile16(32768), 65535);
  // 16384 x 65535 / 32768 is 32767.5, the tie that this line settles.
  EXPECT_EQ(HostToFile16(16384), 32768);  // the half rounds up
  EXPECT_EQ(FileToHost16(65535), 32768);
  EXPECT_EQ(HostToFile16(65535), 65535);  // above the host's scale: saturates
}

// This way about two file values share one host value, so a round trip cannot be exact; what is
// required is the nearest value. File value 1 lies at 1 x 32768 / 65535, a little over 0.5, and so
// must become 1.
TEST(SampleScale, FileValuesRoundToTheNearestHostValue) {
  for (std::uint32_t f = 0; f <= 65535; ++f) {
    const double exact = f * 32768.0 / 65535.0;
    ASSERT_LE(std::abs(FileToHost16(std::uint16_t(f)) - exact), 0.5) << f;
  }
}

TEST(SampleScale, LabChromaIsSignedWithZeroAtTheHostsNeutral) {
  // At 8 bits the host's scale is the picture's: the file's sign is flipped.
  EXPECT_EQ(FlipLabSign8(128), 0);
  // The result is a byte to be read as signed: 0 becomes 0x80, which is -128, and 255 becomes
  // 0x7F, which is 127.
  EXPECT_EQ(std::int8_t(FlipLabSign8(0)), -128);
  EXPECT_EQ(std::int8_t(FlipLabSign8(255)), 127);
  // Flipping twice gives the byte back, so one function serves both reading and writing.
  for (int v = 0; v < 256; ++v) ASSERT_EQ(FlipLabSign8(FlipLabSign8(std::uint8_t(v))), v);
  // The neutral 16384 lies in the middle of the host's scale and becomes the file's 0. The ends
  // are not symmetric: doubling the distance from the middle gives -32768 below and 32768 above,
  // and as a signed 16-bit value cannot hold the latter, the top is 32767.
  EXPECT_EQ(HostToFileLab16(16384), 0);
  EXPECT_EQ(HostToFileLab16(0), -32768);
  EXPECT_EQ(HostToFileLab16(32768), 32767);
  // The top giving way by one must not cost a value: every host value still comes back exactly.
  for (std::uint32_t v = 0; v <= kHostMax16; ++v) {
    ASSERT_EQ(FileToHostLab16(HostToFileLab16(std::uint16_t(v))), v) << v;
  }
  // The float scale has its neutral at 0.5 on the host's side and at 0 in the file.
  EXPECT_EQ(HostToFileLabFloat(0.5f), 0.0f);
  EXPECT_EQ(FileToHostLabFloat(0.0f), 0.5f);
}

// Float samples beyond the integer scale clamp to its ends; NaN becomes 0.
TEST(SampleScale, FloatBeyondTheScaleClampsWhenNarrowed) {
  const float kInf = std::numeric_limits<float>::infinity();
  // Four values at or beyond the top, three below the bottom, NaN, and 0.5 as an ordinary sample.
  // Converting a float that is out of range or NaN to an integer is undefined in C++, so the clamp
  // has to come before the conversion.
  const float values[] = {kInf, 1e20f, 1e30f, 1.5f, -kInf, -1e30f, -0.25f, std::nanf(""), 0.5f};
  // The last entry shows the rounding: 0.5 x 255 is 127.5 and becomes 128. At 16 bits 0.5 x 65535
  // is 32767.5 and becomes 32768.
  const std::uint16_t expected8[] = {255, 255, 255, 255, 0, 0, 0, 0, 128};
  const std::uint16_t expected16[] = {65535, 65535, 65535, 65535, 0, 0, 0, 0, 32768};
  for (const std::int32_t bits : {8, 16}) {
    Picture picture;
    // The conversion changes the picture in place, so each depth starts from a new row of nine
    // float samples.
    ASSERT_EQ(MakeCanvas(Mode::grey, 1, 0, 9, 1, 32, picture).reason, "");
    for (int x = 0; x < 9; ++x) RowFloat(picture.document, 0, 0)[x] = values[x];
    ConvertDepth(picture, bits);
    for (int x = 0; x < 9; ++x) {
      // The row has to be read as the type the conversion left: bytes after 8 bits, 16-bit samples
      // otherwise.
      const std::uint16_t got = bits == 8 ? picture.document.Row(0, 0)[x] : Row16(picture.document, 0, 0)[x];
      EXPECT_EQ(got, bits == 8 ? expected8[x] : expected16[x]) << bits << " bits, " << values[x];
    }
  }
}

TEST(Recording, WritesAndReadsItsItems) {
  // Items hold signed 32-bit values. The seed 3141592653 does not fit and is kept as 3141592653 -
  // 4294967296 = -1153374643.
  const RecordedItems items = {{kSeedKey, std::int32_t(3141592653u)}, {0x41424344, -7}};
  const std::string text = FormatRecording(items);
  // The seed is written without a sign and the other item with one. A key is written as its four
  // bytes, highest first: 0x41 to 0x44 give ABCD.
  EXPECT_EQ(text, "orvel-recording 1\nFlRs 3141592653\nABCD -7\n");
  RecordedItems back;
  ASSERT_EQ(ParseRecording(text, back).reason, "");
  EXPECT_EQ(back, items);
  // Windows line ends, comments and blank lines are accepted, and a seed may also be written as a
  // signed number.
  ASSERT_EQ(ParseRecording("orvel-recording 1\r\n# a comment\n\nFlRs -1\n", back).reason, "");
  // The list still held the two items read before, so a size of 1 shows that parsing replaces its
  // contents and does not add to them.
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].second, -1);
}

TEST(Recording, RefusesWhatIsNotARecording) {
  const struct {
    const char* text;
    const char* reason;
  } cases[] = {
      {"", "empty"},
      {"orvel-recording 2\n", "line 1"},
      {"FlRs 5\n", "line 1"},
      {"orvel-recording 1\nFlRs\n", "line 2"},
      {"orvel-recording 1\nFlRs 4294967296\n", "line 2"},
      {"orvel-recording 1\nFlRs 12x\n", "line 2"},
      {"orvel-recording 1\nSeed 5\n# ok\nFl 5\n", "line 4"},
  };
  for (const auto& c : cases) {
    RecordedItems items;
    // Only the place of the fault is looked for; the wording around it may change.
    EXPECT_NE(ParseRecording(c.text, items).reason.find(c.reason), std::string::npos) << c.text;
  }
}

TEST(Colours, HexAndPlaneValues) {
  // The number of planes follows from the text and nothing is filled up: two hex digits or one
  // number give one plane, six digits give three, eight give four. Three hex digits are doubled
  // one by one, so #1aF is 11, aa, ff. A bare 12 is a decimal number, not hex. Names are found
  // whatever their case.
  const struct {
    const char* text;
    std::vector<std::uint8_t> planes;
  } cases[] = {
      {"#ff8000", {255, 128, 0}},      {"ff8000", {255, 128, 0}},
      {"#00000080", {0, 0, 0, 128}},   {"#7F", {127}},
      {"255,128,0", {255, 128, 0}},    {"12", {12}},
      {"0,0,0,255", {0, 0, 0, 255}},   {"#fff", {255, 255, 255}},
      {"#1aF", {0x11, 0xaa, 0xff}},    {"rgb(30, 60,120)", {30, 60, 120}},
      {"tomato", {255, 99, 71}},       {"RebeccaPurple", {0x66, 0x33, 0x99}},
      {"grey", {128, 128, 128}},       {"aliceblue", {240, 248, 255}},
      {"yellowgreen", {154, 205, 50}},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> planes;
    EXPECT_EQ(ParseColour(c.text, planes).reason, "") << c.text;
    EXPECT_EQ(planes, c.planes) << c.text;
  }
  // Among these are a value one above 255, a fifth plane, an empty place between commas, and a
  // blank among hex digits. The rgb() form takes exactly three values and needs its closing
  // bracket, although a bare list may have four.
  for (const char* bad : {"#gg0000", "256,0,0", "1,2,3,4,5", "reddish", "", "1,,2", "#", "#ffff f", "rgb(1,2)",
                          "rgb(256,0,0)", "rgb(1,2,3,4)", "rgb(1,2,3"}) {
    std::vector<std::uint8_t> planes;
    EXPECT_NE(ParseColour(bad, planes).reason, "") << bad;
  }
}

// Puts the program's name in front, as ParseOptions expects an argv, and answers the reason, which
// is empty on success. The settings go into the caller's Options.
std::string Parse(std::vector<const char*> args, Options& options) {
  args.insert(args.begin(), "orvel");
  return ParseOptions(int(args.size()), args.data(), options).reason;
}

TEST(CommandLine, ReadsEveryOption) {
  Options o;
  // One long command line mixes the forms --area=1,2,3,4 and --fg #010203, so both ways of giving
  // a value are met. There is no --size, as that does not go with an input.
  ASSERT_EQ(Parse({"difference",
                   "in.tif",
                   "-o",
                   "out.tif",
                   "--area=1,2,3,4",
                   "--fg",
                   "#010203",
                   "--bg",
                   "4,5",
                   "--centred",
                   "--quiet",
                   "--seed",
                   "42",
                   "--record",
                   "r.txt",
                   "--module",
                   "m.so",
                   "--compress",
                   "lzw",
                   "--depth",
                   "16",
                   "--mode",
                   "multichannel:3",
                   "--png-level",
                   "4",
                   "--sync",
                   "--deflate-level",
                   "11",
                   "--scale",
                   "8",
                   "--gradient",
                   "black, #4080ff 40%, white",
                   "--fine",
                   "--levels",
                   "12.5,90%"},
                  o),
            "");
  EXPECT_EQ(o.filter, host::Filter::difference);
  EXPECT_EQ(o.input, "in.tif");
  EXPECT_EQ(o.output, "out.tif");
  EXPECT_EQ(o.area->x, 1);
  EXPECT_EQ(o.area->height, 4);
  EXPECT_EQ(o.foreground, (std::vector<std::uint8_t>{1, 2, 3}));
  // Two values stay two although the mode asked for has three planes: parsing does not match
  // colours with the picture.
  EXPECT_EQ(o.background, (std::vector<std::uint8_t>{4, 5}));
  EXPECT_TRUE(o.centred && o.quiet);
  EXPECT_EQ(*o.seed, 42u);
  EXPECT_EQ(o.recordPath, "r.txt");
  EXPECT_EQ(o.modulePath, "m.so");
  EXPECT_EQ(o.write.tiffCompression, TiffCompression::lzw);
  EXPECT_EQ(*o.depth, 16);
  // The one argument multichannel:3 fills two fields, the mode and its number of planes.
  EXPECT_EQ(*o.mode, Mode::multichannel);
  EXPECT_EQ(o.multichannelPlanes, 3);
  EXPECT_EQ(o.write.pngLevel, 4);
  EXPECT_EQ(o.write.deflateLevel, 11);
  EXPECT_TRUE(o.write.sync);
  EXPECT_EQ(o.look.scale, 8);
  // Asserted, not just expected, because the lines below reach into the ramp; the same goes for
  // the levels.
  ASSERT_TRUE(o.look.ramp);
  EXPECT_EQ(o.look.ramp->stops.size(), 3u);
  // Only the middle stop was given a place. The percentage is kept as a number from 0 to 100, not
  // as a fraction.
  EXPECT_EQ(o.look.ramp->stops[1].percent, 40);
  EXPECT_TRUE(o.look.fine);
  ASSERT_TRUE(o.look.levels);
  // The percent sign may be left out: 12.5 without it and 90% with it are on the same scale.
  EXPECT_EQ(o.look.levels->black, 12.5);
  EXPECT_EQ(o.look.levels->white, 90);
  EXPECT_FALSE(o.look.levels->normalise);
}

// Spellings people type, where they mean one thing only.
TEST(CommandLine, TakesTheSpellingsPeopleType) {
  // Each check is a lambda without captures, which converts to a plain function pointer. An option
  // that needs a value takes the next argument even when it looks like an option, so -o -q names a
  // file called -q and leaves quiet off. Negative seeds wrap round 2^32: -1 becomes 4294967295 and
  // -7 becomes 4294967289.
  const struct {
    std::vector<const char*> args;
    bool (*holds)(const Options&);
  } cases[] = {
      {{"render", "--size", "64X48", "-o", "x.png"}, [](const Options& o) { return o.size->first == 64; }},
      {{"render", "--size", "8x8", "--mode", "RGB", "-o", "x.png"},
       [](const Options& o) { return o.mode == Mode::rgb; }},
      {{"render", "--size", "8x8", "--mode", "Multichannel:3", "-o", "x.png"},
       [](const Options& o) { return o.mode == Mode::multichannel && o.multichannelPlanes == 3; }},
      {{"render", "--size", "8x8", "--style", "Centred", "--alpha", "FILTER", "--compress", "LZW", "-o", "x.tif"},
       [](const Options& o) { return o.centred && o.filterAlpha && o.write.tiffCompression == TiffCompression::lzw; }},
      {{"render", "--size", "8x8", "-qo", "x.png"}, [](const Options& o) { return o.quiet && o.output == "x.png"; }},
      {{"render", "--size", "8x8", "-qox.png"}, [](const Options& o) { return o.quiet && o.output == "x.png"; }},
      {{"render", "--size", "8x8", "-o-", "--format", "png"}, [](const Options& o) { return o.output == "-"; }},
      {{"render", "--size", "8x8", "-o", "-q"}, [](const Options& o) { return o.output == "-q" && !o.quiet; }},
      {{"render", "--size", "8x8", "-o", "x.png", "--seed", "-1"},
       [](const Options& o) { return *o.seed == 4294967295u; }},
      {{"render", "--size", "8x8", "-o", "x.png", "--seed", "-2147483648"},
       [](const Options& o) { return *o.seed == 2147483648u; }},
      {{"render", "--size", "8x8", "-o", "x.png", "--seed=-7"},
       [](const Options& o) { return *o.seed == 4294967289u; }},
  };
  for (const auto& c : cases) {
    Options o;
    const std::string problem = Parse(c.args, o);
    EXPECT_EQ(problem, "") << c.args[2] << " " << c.args[3];
    // The checks dereference optional settings, which a failed parse may have left empty, so they
    // run only after a clean one.
    if (problem.empty()) {
      EXPECT_TRUE(c.holds(o)) << c.args[2] << " " << c.args[3] << " " << c.args[4];
    }
  }
}

TEST(CommandLine, RefusesBadCommandLines) {
  // Each row is meant to fail for one reason, and its message is a part to be found in the answer.
  // The number rows sit just past a limit: the seeds -2147483649 and 4294967296, the side 32768,
  // the deflate levels 0 and 13. A misspelt option near a known one gets a suggestion, while
  // --centered-style is too far from any and is sent to --help.
  const struct {
    std::vector<const char*> args;
    const char* message;
  } cases[] = {
      {{}, "no command"},
      {{"paint", "-o", "x.png"}, "unknown command 'paint'"},
      {{"render", "--size", "8x8", "-o", "x.png", "--frobnicate"},
       "unknown option '--frobnicate' (orvel --help lists them)"},
      {{"render", "--szie", "8x8", "-o", "x.png"}, "unknown option '--szie': did you mean --size?"},
      {{"render", "--size", "8x8", "-o", "x.png", "--Seed", "1"}, "unknown option '--Seed': did you mean --seed?"},
      {{"render", "--size", "8x8", "-o", "x.png", "--centered-style"}, "(orvel --help lists them)"},
      {{"render", "--size", "8x8", "-qx", "-o", "x.png"}, "unknown option '-x'"},
      {{"render", "--size", "8x8", "-o", "x.png", "--seed", "-2147483649"}, "--seed takes"},
      {{"render", "--size", "8x8", "-o", "x.png", "--seed", "4294967296"}, "--seed takes"},
      {{"render", "--size", "8x8", "-o", "x.png", "--depth", "12"}, "--depth takes 8, 16 or 32, not '12'"},
      {{"render", "--size", "8x8", "-o", "x.png", "--mode", "hsv"}, "unknown --mode 'hsv'"},
      {{"render", "--size", "8x8", "-o", "x.png", "--mode", "multichannel:0"}, "1 to 64 planes"},
      {{"render", "--size", "0x8", "-o", "x.png"}, "--size takes"},
      {{"render", "--size", "32768x8", "-o", "x.png"}, "--size takes"},
      {{"render", "--size", "8x8", "-o", "x.png", "--area", "1,2,3"}, "--area takes"},
      {{"render", "--size", "8x8", "-o", "x.png", "--fg", "reddish"}, "--fg: 'reddish' is not a colour"},
      {{"render", "--size", "8x8", "-o", "x.png", "--seed", "-5x"}, "--seed takes"},
      {{"render", "--size", "8x8", "-o", "x.png", "--alpha", "some"}, "--alpha takes keep or filter"},
      {{"render", "--size", "8x8", "-o", "x.png", "--style", "wavy"}, "--style takes additive or centred"},
      {{"render", "--size", "8x8", "-o", "x.tif", "--deflate-level", "0"}, "--deflate-level takes 1 to 12, not '0'"},
      {{"render", "--size", "8x8", "-o", "x.tif", "--deflate-level", "13"}, "--deflate-level takes 1 to 12"},
      {{"render", "--size", "8x8", "-o", "x.png", "--centred", "--style", "additive"},
       "--style and --centred set the same: give one of them"},
      {{"render", "--size", "8x8"}, "no output file"},
      {{"render", "-o", "x.png"}, "nothing to filter"},
      {{"render", "in.png", "--size", "8x8", "-o", "x.png"}, "does not go with the input"},
      {{"render", "a.png", "b.png", "-o", "x.png"}, "names one file: several need a pattern"},
      {{"render", "--size", "8x8", "-o"}, "needs a value"},
      {{"render", "--size", "8x8", "-o", "x.png", "--quiet=yes"}, "takes no value"},
      {{"render", "--size", "8x8", "-o", "x.png", "--compress", "zip"}, "--compress takes"},
      {{"--size", "8x8", "render"}, "the command comes first"},
      {{"render", "--size", "8x8", "--page", "2", "-o", "x.png"}, "--page picks a page of the input"},
      {{"difference", "in.png", "-o", "x.png", "--tileable"}, "--tileable is for orvel render"},
      {{"render", "--size", "8x8", "-o", "x.png", "--scale", "3"}, "--scale takes a power of two from 1 to 256"},
      {{"render", "--size", "8x8", "-o", "x.png", "--scale", "512"}, "--scale takes a power of two"},
      {{"render", "--size", "8x8", "-o", "x.png", "--gradient", "navy"}, "two or more colours"},
      {{"render", "--size", "8x8", "-o", "x.png", "--gradient", "red 70%, blue 20%"}, "may not go down"},
      {{"render", "--size", "8x8", "-o", "x.png", "--levels", "80%,20%"}, "black (80%) must lie below white (20%)"},
      {{"render", "--size", "8x8", "-o", "x.png", "--levels", "20%"}, "--levels takes BLACK,WHITE"},
      {{"render", "--size", "8x8", "-o", "x.png", "--levels", "0,50", "--normalise"},
       "--normalise and --levels set the same: give one of them"},
  };
  for (const auto& c : cases) {
    // New for every row, so that nothing set by an earlier command line can cause or hide a
    // refusal.
    Options o;
    const std::string problem = Parse(c.args, o);
    EXPECT_NE(problem.find(c.message), std::string::npos) << problem;
  }
}

// Help wins over other faults: the unknown option before it and the missing output file are not
// reported.
TEST(CommandLine, AsksForHelp) {
  Options o;
  ASSERT_EQ(Parse({"render", "--bogus", "--help"}, o), "");
  EXPECT_TRUE(o.help);
}

// --help is made from the option table: every option it lists shows the
// names the parser takes, and every name in the table parses.
TEST(CommandLine, HelpListsTheOptionsTheParserTakes) {
  const std::string help = HelpText();
  for (const OptionSpec& row : OptionTable()) {
    // A row without a usage text is left out of the help, but its names still have to parse and
    // are tried below.
    const std::string usage = row.usage ? row.usage : "";
    if (row.usage) {
      // The usage must start its line and be followed by a space or the end of the line, so that
      // an option is not taken as listed because a longer one begins with the same letters.
      EXPECT_TRUE(help.find("\n  " + usage + " ") != std::string::npos ||
                  help.find("\n  " + usage + "\n") != std::string::npos)
          << row.name;
      // The usage text is written by hand beside the names, so it is held against them: it must
      // begin with the short name, a comma and the long one, or with the long name alone.
      EXPECT_EQ(usage.find(row.shortName ? std::string(row.shortName) + ", " + row.name : row.name), 0u) << row.name;
    }
    for (const char* spelled : {row.name, row.shortName}) {
      if (!spelled) continue;
      Options o;
      // A command line that is complete in itself, with the name under test at its end, where a
      // missing value would be noticed.
      std::vector<const char*> args = {"render", "--size", "8x8", "-o", "x.png", spelled};
      // The 1 need not suit the option, --mode for one, so other complaints are let through. Only
      // the two that would mean the table and the parser disagree are looked for.
      if (row.takesValue) args.push_back("1");
      const std::string problem = Parse(args, o);
      EXPECT_EQ(problem.find("unknown option"), std::string::npos) << spelled << ": " << problem;
      EXPECT_EQ(problem.find("needs a value"), std::string::npos) << spelled << ": " << problem;
    }
  }
}

// Each line of --help is an option with its description in one column, a
// line more of that description in the same column, or a note of the group
// that is not indented as any option's.
TEST(CommandLine, HelpLinesBelongToWhatTheyDescribe) {
  std::istringstream lines(HelpText());
  // Descriptions begin at index 24, so a line that continues one starts with exactly this many
  // spaces.
  const std::string column(24, ' ');
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("  -", 0) == 0) {
      // Two spaces in a row after the option's first characters separate it from its description.
      // Where there are none, the usage has the line to itself and the description follows on the
      // next.
      const bool alone = line.find("  ", 3) == std::string::npos;
      EXPECT_TRUE(alone || (line.size() > 24 && line[23] == ' ' && line[24] != ' ')) << line;
    } else if (line.rfind(column, 0) == 0) {
      // A further space here would mean a line indented deeper than the column.
      EXPECT_NE(line[24], ' ') << line;
      // These begin the notes of a group. Indented to the column they would read as part of the
      // option above.
      for (const char* note : {"Without --seed", "COLOUR:"}) EXPECT_EQ(line.find(note), std::string::npos) << line;
    }
  }
}

// Codes that are known get words of their own; another one is shown as its number, so that nothing
// is lost.
TEST(Results, CodesInWords) {
  EXPECT_EQ(ResultText(1), "cancelled");
  EXPECT_EQ(ResultText(-108), "out of memory");
  EXPECT_EQ(ResultText(-30100), "unsupported request");
  EXPECT_EQ(ResultText(-30101), "unsupported depth");
  EXPECT_EQ(ResultText(-1234), "host service error -1234");
}

TEST(Area, InsideNotEmptyAndWithinTheModulesLimits) {
  // A picture 100 wide and 50 high, with three planes of 8 bits. An area may touch the far edge: x
  // 99 with width 1 ends at 100 and passes, while 90 + 11 = 101 and 45 + 6 = 51 go past it.
  const Shape shape{100, 50, 3, 8};
  EXPECT_EQ(CheckArea(shape, {0, 0, 100, 50}).reason, "");
  EXPECT_EQ(CheckArea(shape, {99, 49, 1, 1}).reason, "");
  EXPECT_NE(CheckArea(shape, {0, 0, 0, 10}).reason.find("is empty"), std::string::npos);
  EXPECT_NE(CheckArea(shape, {90, 0, 11, 10}).reason.find("lies outside the 100 x 50 picture"), std::string::npos);
  EXPECT_NE(CheckArea(shape, {0, 45, 10, 6}).reason.find("lies outside"), std::string::npos);
  // The largest picture with one plane takes 32767 x 32767 x 2 = 2147352578 bytes at 16 bits and
  // passes. At 32 bits it is twice that, 4294705156, and is refused.
  EXPECT_EQ(CheckArea({32767, 32767, 1, 16}, {0, 0, 32767, 32767}).reason, "");
  EXPECT_NE(CheckArea({32767, 32767, 1, 32}, {0, 0, 32767, 32767}).reason.find("more than the module can allocate"),
            std::string::npos);
  // The number of planes may reach 32767, the largest signed 16-bit number, and one more is
  // refused however small the picture is.
  EXPECT_EQ(CheckArea({4, 4, 32767, 8}, {0, 0, 4, 4}).reason, "");
  EXPECT_NE(CheckArea({4, 4, 32768, 8}, {0, 0, 4, 4}).reason.find("more than the 32767 the host can count"),
            std::string::npos);
  // Progress beyond 32 bits is the module's to scale, not a limit.
  EXPECT_EQ(CheckArea({32767, 32767, 3, 8}, {0, 0, 32767, 32767}).reason, "");
}

TEST(Tileable, AcceptsMultiplesOf128AndNamesTheNearestSizesOtherwise) {
  // Sides are rounded both ways: 500 lies between 384 and 512, 300 between 256 and 384, which
  // makes four sizes. A side below 128 can only go up, and 32767 only down to 32640, as 32768 is
  // too large. At scale 4 the step is 128 x 4 = 512 and the least side 512 x 4 = 2048, so 1024 is
  // refused though it is a multiple. At scale 64 the least side would be 32768, so none is left.
  const struct {
    Area area;
    const char* answer;  // "" or the end of the reason
    std::int32_t scale = 1;
  } cases[] = {
      {{0, 0, 128, 128}, ""},
      {{10, 20, 256, 384}, ""},
      {{0, 0, 500, 300},
       "500x300 does not tile (both sides must be multiples of 128); the nearest sizes that do: "
       "512x256, 512x384, 384x256, 384x384"},
      {{0, 0, 100, 80}, "nearest sizes that do: 128x128"},
      {{0, 0, 192, 256}, "nearest sizes that do: 128x256, 256x256"},
      {{0, 0, 32767, 128}, "nearest sizes that do: 32640x128"},
      // With a scale: multiples of 128 x scale, the pattern drawn at least 512 a side.
      {{0, 0, 2048, 2560}, "", 4},
      {{0, 0, 1024, 1024},
       "1024x1024 does not tile (both sides must be multiples of 512 from 2048 on, for --scale 4); the nearest "
       "sizes that do: 2048x2048",
       4},
      {{0, 0, 3000, 2100}, "nearest sizes that do: 3072x2048, 2560x2048, 3072x2560, 2560x2560", 4},
      {{0, 0, 30000, 30000}, "no side up to 32767 is one", 64},
  };
  for (const auto& c : cases) {
    const std::string answer = CheckTileable(c.area, c.scale).reason;
    // An expected "" is compared for equality, since every string ends with an empty one and the
    // other check could not fail.
    if (*c.answer == 0)
      EXPECT_EQ(answer, "");
    else
      EXPECT_TRUE(answer.ends_with(c.answer)) << answer;
  }
}

}  // namespace
