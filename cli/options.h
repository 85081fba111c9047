// The command line of orvel.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "files/image_files.h"
#include "files/picture.h"
#include "host/host.h"
#include "look/look.h"

namespace orvel {

struct Area {
  std::int32_t x = 0, y = 0, width = 0, height = 0;
};

struct Options {
  // Several INPUTs, --count or --output-dir: one run per file.
  bool Batch() const { return inputs.size() > 1 || count > 0 || !outputDir.empty(); }

  bool help = false;
  bool version = false;
  host::Filter filter = host::Filter::plain;
  std::string input;                 // empty: a new canvas; "-": standard input
  std::vector<std::string> inputs;   // every INPUT, the first being `input`
  std::int32_t count = 0;            // --count: this many new canvases
  std::string outputDir;             // --output-dir: outputs named after the inputs
  std::int32_t jobs = 0;             // files at once; 0: as the cores allow
  std::int32_t threads = 0;          // encoding threads per file; 0: as the cores allow
  std::string output;                // "-": standard output
  std::optional<FileFormat> format;  // of the output; else from its extension
  std::optional<std::pair<std::int32_t, std::int32_t>> size;
  std::optional<Mode> mode;
  std::int32_t multichannelPlanes = 0;
  std::optional<std::int32_t> depth;
  std::optional<std::int32_t> extraPlanes;
  std::optional<Area> area;
  std::vector<std::uint8_t> foreground;  // plane values as given; empty: the default
  std::vector<std::uint8_t> background;
  bool centred = false;
  bool filterAlpha = false;  // --alpha filter: extra planes go to the filter too
  bool tileable = false;     // refuse an area that does not tile seamlessly
  Look look;                 // --scale, --gradient, --fine, --levels, --normalise
  std::string rampPicture;   // --gradient @PICTURE: read into look.ramp when the run starts
  bool quiet = false;
  bool strip = false;             // --strip: none of the input's metadata in the output
  bool compressionGiven = false;  // else a TIFF input's compression is kept
  std::optional<std::uint32_t> seed;
  std::string replayPath;
  // What --replay - read, once for every file of a batch; none: read it.
  std::shared_ptr<const std::vector<std::uint8_t>> replayBytes;
  std::string recordPath;
  std::string modulePath;              // empty: the build's module
  std::optional<MemoryBudget> memory;  // --max-memory; else the machine's default
  std::int32_t page = 0;               // --page: of a multi-page TIFF input, 1-based; 0: its only one
  WriteOptions write;
  std::vector<std::string> given;       // the options the command line gave, as "--size"
  std::vector<std::string> fromRecipe;  // the settings a replayed recipe gave
  bool inputFromRecipe = false;         // `input` is the picture a replayed recipe names
};

// Answers "" or a one-line reason; argv[0] is the program.
host::Problem ParseOptions(int argc, const char* const* argv, Options& options);
// What the options mean together: "" or a one-line reason.
host::Problem CheckCombination(const Options& options);
// Whether the command line gave the option ("--size").
bool Given(const Options& options, const char* name);
// Whether the run asks for it: the command line or a replayed recipe gave it.
bool Asked(const Options& options, const char* name);
// One setting of a recipe, written as the option without its dashes ("size",
// "1024x768"), applied as that option would be unless the command line gave
// it. Only the settings that make a picture are taken.
host::Problem ApplyRecipeSetting(const std::string& name, const std::string& value, Options& options);
// A colour as hex (#rrggbb, rrggbb, #rrggbbkk, #gg) or 1 to 4 comma-separated decimal plane values.
host::Problem ParseColour(const std::string& text, std::vector<std::uint8_t>& planes);

// The options the run and the recipe ask for by name: each is spelled here
// once, and its row in the option table takes it. A recipe writes them
// without their dashes (RecipeName).
namespace opt {
inline constexpr const char* kSize = "--size";
inline constexpr const char* kMode = "--mode";
inline constexpr const char* kDepth = "--depth";
inline constexpr const char* kExtraPlanes = "--extra-planes";
inline constexpr const char* kArea = "--area";
inline constexpr const char* kAlpha = "--alpha";
inline constexpr const char* kFg = "--fg";
inline constexpr const char* kBg = "--bg";
inline constexpr const char* kCentred = "--centred";
inline constexpr const char* kSeed = "--seed";
inline constexpr const char* kCompress = "--compress";
inline constexpr const char* kStrip = "--strip";
inline constexpr const char* kPngLevel = "--png-level";
inline constexpr const char* kDeflateLevel = "--deflate-level";
inline constexpr const char* kQuality = "--quality";
inline constexpr const char* kScale = "--scale";
inline constexpr const char* kGradient = "--gradient";
inline constexpr const char* kFine = "--fine";
inline constexpr const char* kLevels = "--levels";
inline constexpr const char* kNormalise = "--normalise";
}  // namespace opt
constexpr const char* RecipeName(const char* option) { return option + 2; }

// The headings --help groups the options under, in order.
enum class OptionGroup { picture, filter, look, files, other };

// One option of the command line: the parser and --help both read this.
struct OptionSpec {
  const char* name;       // "--output"
  const char* shortName;  // "-o", or nullptr
  bool takesValue;
  // Stores the option; `spelled` is the name as given, `value` is empty for
  // a flag. Answers "" or a one-line reason.
  host::Problem (*handle)(const std::string& spelled, const std::string& value, Options& options);
  OptionGroup group;
  // The left column of --help ("-o, --output FILE"), nullptr for an option
  // --help does not list (another spelling of one it does).
  const char* usage;
  // The description, one line per '\n'-separated line.
  const char* help;
  // Whether a replayed recipe may set it (as the option without its dashes).
  bool inRecipe = false;
  // The output's setting it is (FileSetting), for the formats that take it;
  // 0 for the others.
  unsigned fileSetting = 0;
};

// The row of a recipe's setting ("png-level"), or null for one a recipe
// may not hold.
const OptionSpec* RecipeSetting(const std::string& name);

std::span<const OptionSpec> OptionTable();
const char* OptionGroupTitle(OptionGroup group);

// The whole --help text.
std::string HelpText();

}  // namespace orvel
