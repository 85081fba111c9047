// The format table against what it sums up: each row's depths, modes and
// extra planes against its format's own check, and the lists of formats in
// --help, the manual page and the bash completion against the rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/options.h"
#include "files/image_files.h"

namespace {

using namespace orvel;

constexpr Mode kModes[] = {Mode::grey, Mode::rgb, Mode::cmyk, Mode::lab, Mode::multichannel, Mode::duotone};

// The shape of a picture, without samples.
Picture Probe(Mode mode, std::int32_t bits, std::int32_t extras) {
  Picture picture;
  picture.mode = mode;
  picture.modePlanes = ModePlanes(mode, 2);
  picture.extras.assign(std::size_t(extras), ExtraKind::unassociatedAlpha);
  picture.document.width = 64;
  picture.document.height = 32;
  picture.document.planes = picture.modePlanes + extras;
  picture.document.bitsPerSample = bits;
  return picture;
}

TEST(FormatTable, EachRowSaysWhatItsCheckTakes) {
  for (const FormatRow& row : FormatTable()) {
    for (const Mode mode : kModes) {
      for (const std::int32_t bits : {8, 16, 32}) {
        for (const std::int32_t extras : {0, 1, 2}) {
          const bool listed = (row.depths & DepthBit(bits)) && (row.modes & ModeBit(mode)) && extras <= row.extras;
          const std::string problem = row.holds(row.format, Probe(mode, bits, extras)).reason;
          EXPECT_EQ(problem.empty(), listed) << row.name << " " << ModeName(mode) << " " << bits << " bits, " << extras
                                             << " extra planes: " << problem;
        }
      }
    }
  }
}

TEST(FormatTable, EachRowSaysItsLargestSide) {
  for (const FormatRow& row : FormatTable()) {
    // The first mode and the least depth the row holds.
    const Mode mode =
        *std::find_if(std::begin(kModes), std::end(kModes), [&](Mode m) { return row.modes & ModeBit(m); });
    const std::int32_t bits = row.depths & DepthBit(8) ? 8 : row.depths & DepthBit(16) ? 16 : 32;
    for (const std::int32_t side : {row.maxSide, row.maxSide + 1}) {
      if (side > kMaxSide) continue;  // beyond the host's: the readers refuse it
      for (const bool wide : {true, false}) {
        Picture probe = Probe(mode, bits, 0);
        (wide ? probe.document.width : probe.document.height) = side;
        EXPECT_EQ(row.holds(row.format, probe).reason.empty(), side <= row.maxSide) << row.name << " " << side;
      }
    }
  }
}

TEST(FormatTable, EveryNameFindsItsRow) {
  for (const FormatRow& row : FormatTable()) {
    for (const char* name : row.names) {
      if (!name) continue;
      FileFormat byName = FileFormat::png, byPath = FileFormat::png;
      EXPECT_EQ(FormatFromName(name, byName).reason, "");
      EXPECT_EQ(FormatFromPath(std::string("a/picture.") + name, byPath).reason, "");
      EXPECT_EQ(byName, row.format) << name;
      EXPECT_EQ(byPath, row.format) << name;
    }
  }
}

std::string ReadSource(const std::string& path) {
  std::ifstream in(std::string(ORVEL_SOURCE_DIR) + "/" + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// "x, y or z" as the manual page writes it: each name bold or italic, with
// its comma, and "or" on a line of its own.
std::string RoffList(const std::vector<std::string>& names, const char* font) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i + 2 < names.size()) text += std::string(".") + font + "R " + names[i] + " ,\n";
    if (i + 2 == names.size()) text += std::string(".") + font[0] + " " + names[i] + "\nor\n";
    if (i + 1 == names.size()) text += std::string(".") + font + "R " + names[i] + " .\n";
  }
  return text;
}

TEST(FormatTable, TheDocumentsListEveryFormat) {
  std::vector<std::string> extensions, formatNames;
  std::string completion;
  for (const FormatRow& row : FormatTable()) {
    for (const char* name : row.names) {
      if (name) extensions.push_back(std::string(".") + name);
    }
    std::string lower = row.name;
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    formatNames.push_back(lower);
    completion += (completion.empty() ? "" : " ") + lower;
  }
  // --help's descriptions as running text, without their line breaks.
  std::string help = HelpText();
  for (std::size_t at; (at = help.find("\n" + std::string(24, ' '))) != std::string::npos;) help.replace(at, 25, " ");
  const std::string manual = ReadSource("cli/orvel.1.in");
  const std::string bash = ReadSource("cli/orvel.bash-completion");
  ASSERT_FALSE(manual.empty());
  ASSERT_FALSE(bash.empty());
  const struct {
    const char* document;
    const std::string& text;
    std::string list;
  } kLists[] = {
      {"--help", help, "its format from the name: " + UsualExtensions() + ";"},
      {"--help", help, "whatever its name: " + FormatNames() + "\n"},
      {"the manual page", manual, "Its extension sets the format:\n" + RoffList(extensions, "I")},
      {"the manual page", manual, "The output's format whatever its name:\n" + RoffList(formatNames, "B")},
      {"the bash completion", bash, "--format)\n      COMPREPLY=($(compgen -W \"" + completion + "\""},
  };
  for (const auto& [document, text, list] : kLists) {
    EXPECT_NE(text.find(list), std::string::npos) << document << " does not list the formats as\n" << list;
  }
  // The README's section on files has a paragraph for each family of formats.
  const std::string readme = ReadSource("README.md");
  for (const FormatRow& row : FormatTable()) {
    std::string family = row.family;
    family[0] = char(std::toupper(static_cast<unsigned char>(family[0])));
    EXPECT_NE(readme.find("\n- **" + family), std::string::npos) << "the README has no paragraph on " << family;
  }
}

}  // namespace
