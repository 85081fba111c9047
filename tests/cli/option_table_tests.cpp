// The option table against what reads it: every setting a recipe writes is
// one a recipe may hold, and every file setting a format takes has its
// option.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/recipe.h"
#include "files/image_files.h"

namespace {

using namespace orvel;

// The options as this command line parses them.
Options Parsed(std::vector<const char*> args) {
  // The vector is a by-value copy, so putting the program's name at index 0 leaves the caller's
  // list as it was. The parser gets it counted in argc, as main would.
  args.insert(args.begin(), "orvel");
  Options options;
  // A non-void function cannot use ASSERT, so a parse failure is recorded here and the caller
  // still goes on with whatever options were filled in.
  EXPECT_EQ(ParseOptions(int(args.size()), args.data(), options).reason, "");
  return options;
}

TEST(OptionTable, EverySettingARecipeWritesReadsBack) {
  const struct {
    std::vector<const char*> args;
    FileFormat format;
  } kRuns[] = {
      {{"render", "--size", "64x32", "--extra-planes", "1", "--centred", "--fg", "red", "-o", "a.png"},
       FileFormat::png},
      {{"render", "in.tif", "--mode", "grey", "--depth", "16", "--area", "1,2,3,4", "--alpha", "filter", "--strip",
        "--compress", "deflate", "--deflate-level", "9", "-o", "a.tif"},
       FileFormat::tiff},
      {{"difference", "in.png", "--quality", "80", "-o", "a.jpg"}, FileFormat::jpeg},
  };
  // Each run goes one way through FormatRecipe and comes back line by line through RecipeSetting
  // and ApplyRecipeSetting.
  for (const auto& [args, format] : kRuns) {
    Options options = Parsed(args);
    Picture picture;
    // The picture only gives FormatRecipe its shape. Options a run leaves out fall back to grey, 8
    // bits, no extra planes and a fixed 64x32.
    ASSERT_EQ(MakeCanvas(options.mode.value_or(Mode::grey), 1, options.extraPlanes.value_or(0), 64, 32,
                         options.depth.value_or(8), picture)
                  .reason,
              "");
    RunRequest request;
    request.area = options.area.value_or(Area{0, 0, 64, 32});
    request.centred = options.centred;
    request.filterExtras = options.filterAlpha;
    const std::string recipe =
        FormatRecipe(options, picture, request, format, options.write, {{kSeedKey, std::int32_t(7)}});
    Options replayed;
    std::istringstream lines(recipe);
    std::string line;
    std::getline(lines, line);  // the header
    while (std::getline(lines, line)) {
      // The name ends at the first space. A line without one is all name, because find then gives
      // npos and substr takes the whole line.
      const std::string name = line.substr(0, line.find(' '));
      // These two lines say what ran and on what, so they have no option row to look up.
      if (name == "filter" || name == "input") continue;
      const OptionSpec* row = RecipeSetting(name);
      ASSERT_NE(row, nullptr) << "a recipe holds '" << name << "', which no option row takes";
      // The size check keeps substr from starting past the end, which would throw. "size 64x32"
      // gives the value "64x32", and a bare name gives an empty value.
      EXPECT_EQ(
          ApplyRecipeSetting(name, line.size() > name.size() ? line.substr(name.size() + 1) : "", replayed).reason, "")
          << line;
    }
  }
}

TEST(OptionTable, EveryFileSettingHasItsOption) {
  unsigned taken = 0;
  for (const FormatRow& format : FormatTable()) taken |= format.settings;
  unsigned options = 0;
  for (const OptionSpec& row : OptionTable()) {
    // The bits gathered so far must not hold this row's bit, or two options would share one file
    // setting. Rows with 0 pass, as they set nothing in the file.
    EXPECT_EQ(options & row.fileSetting, 0u) << row.name << " is not the only option for its file setting";
    EXPECT_TRUE(row.fileSetting == 0 || row.inRecipe) << row.name << " sets a file but is not in the recipe";
    options |= row.fileSetting;
  }
  // Equality checks both directions: a setting some format takes without an option fails, and so
  // does an option whose setting no format takes.
  EXPECT_EQ(taken, options);
}

}  // namespace
