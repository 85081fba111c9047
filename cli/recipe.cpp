/*
 * Turns a finished run into recipe text and applies such text to the options of a new run.
 * FormatRecipe writes settings under the names RecipeName gives, and ApplyRecipe looks lines up by
 * those same names. ApplyReplay drives the way back: it takes the bytes, finds the text in a
 * picture's metadata or in the bytes themselves, applies it, locates an input the recipe named and
 * insists on a seed. What the module recorded travels separately, in items.
 */
#include "cli/recipe.h"

#include <sys/stat.h>

#include <algorithm>
#include <sstream>

#include "cli/look_options.h"

namespace orvel {

// Checked at compile time because the two constants are declared apart: a new header that no
// longer began with kRecipeStart would stop the build.
static_assert(std::string_view(kRecipeHeader).substr(0, kRecipeStart.size()) == kRecipeStart);

namespace {

const char* FilterName(host::Filter filter) { return filter == host::Filter::plain ? "render" : "difference"; }

// Multichannel carries its plane count, as in "multichannel:5", since the mode alone does not fix
// it.
std::string ModeText(const Picture& p) {
  return p.mode == Mode::multichannel ? "multichannel:" + std::to_string(p.modePlanes) : ModeName(p.mode);
}

std::string Values(const std::uint8_t* values, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += (i ? "," : "") + std::to_string(values[i]);
  return text;
}

bool Takes(FileFormat format, FileSetting setting) { return (RowOf(format).settings & setting) != 0; }

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool Exists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

// The picture a recipe names, beside the recipe's file first, then in the
// current folder (an absolute path, or standard input, as it is), or where
// it looked.
host::Problem FindRecipeInput(Options& o) {
  // Copied, because o.input is overwritten once a place matches while the message still needs the
  // name as written.
  const std::string name = o.input;
  if (name == "-" || name[0] == '/') return {};
  const std::size_t slash = o.replayPath.find_last_of('/');
  std::vector<std::string> places;
  // A recipe from standard input has no folder to look beside. For the replay path "runs/a.txt"
  // and the input "cat.png", the first place is "runs/cat.png" and the second "cat.png".
  if (o.replayPath != "-")
    places.push_back(slash == std::string::npos ? name : o.replayPath.substr(0, slash + 1) + name);
  // A replay path without a folder makes both places the same, so the name is listed once.
  if (places.empty() || places[0] != name) places.push_back(name);
  for (const std::string& place : places) {
    if (Exists(place)) {
      o.input = place;
      return {};
    }
  }
  const std::string where = o.replayPath == "-" ? "in the current folder"
                            : places.size() > 1 ? "neither beside it ('" + places[0] + "') nor in the current folder"
                                                : "beside it or in the current folder";
  return "it names the input '" + name + "', " + (places.size() > 1 ? "found " : "not found ") + where +
         "; give the picture beside --replay";
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

std::string FormatRecipe(const Options& o, const Picture& picture, const RunRequest& request, FileFormat format,
                         const WriteOptions& write, const RecordedItems& recorded) {
  std::ostringstream text;
  // Each setting as the option that sets it, without its dashes.
  const auto setting = [&text](const char* option) -> std::ostream& { return text << RecipeName(option); };
  text << kRecipeHeader << "\n";
  text << "filter " << FilterName(o.filter) << "\n";
  // An empty input means the run made its own canvas, so size, mode and depth are written even if
  // they were not asked for; a replay has no picture to take them from.
  const bool canvas = o.input.empty();
  if (canvas) {
    setting(opt::kSize) << " " << picture.document.width << "x" << picture.document.height << "\n";
  } else {
    // Its name only: a published picture does not tell the folders it came from.
    text << "input " << BaseName(o.input) << "\n";
  }
  if (canvas || Asked(o, opt::kMode)) setting(opt::kMode) << " " << ModeText(picture) << "\n";
  if (canvas || Asked(o, opt::kDepth)) setting(opt::kDepth) << " " << picture.document.bitsPerSample << "\n";
  if (canvas && !picture.extras.empty()) setting(opt::kExtraPlanes) << " " << picture.extras.size() << "\n";
  if (Asked(o, opt::kArea)) {
    // As asked, in the picture as shown: the run's own is in its stored samples.
    const Area& a = o.area ? *o.area : request.area;
    setting(opt::kArea) << " " << a.x << "," << a.y << "," << a.width << "," << a.height << "\n";
  }
  if (request.centred) setting(opt::kCentred) << "\n";
  const Look& look = request.look;
  // From here on, a look setting that was left at its default gets no line.
  if (look.scale != 1) setting(opt::kScale) << " " << look.scale << "\n";
  if (look.ramp) setting(opt::kGradient) << " " << GradientText(*look.ramp) << "\n";
  if (look.fine) setting(opt::kFine) << "\n";
  // Normalising is a flag inside the levels, so one of these two lines is written, not both.
  if (look.levels && look.levels->normalise) setting(opt::kNormalise) << "\n";
  if (look.levels && !look.levels->normalise) setting(opt::kLevels) << " " << LevelsText(*look.levels) << "\n";
  // Colours make a difference only at 8 bits: to every plain picture, and to
  // a difference when asked for (both filters blend them in the colour table).
  const bool colours = o.filter == host::Filter::plain || Asked(o, opt::kFg) || Asked(o, opt::kBg);
  if (colours && picture.document.bitsPerSample == 8) {
    setting(opt::kFg) << " " << Values(request.foreground, 4) << "\n";
    setting(opt::kBg) << " " << Values(request.background, 4) << "\n";
  }
  if (request.filterExtras) setting(opt::kAlpha) << " filter\n";
  if (o.strip) setting(opt::kStrip) << "\n";
  if (Takes(format, kPngLevel)) setting(opt::kPngLevel) << " " << write.pngLevel << "\n";
  if (Takes(format, kCompress)) {
    setting(opt::kCompress) << " " << kTiffCompressionNames[std::size_t(write.tiffCompression)] << "\n";
  }
  // The level matters for deflate alone, so another compression leaves it out.
  if (Takes(format, kDeflateLevel) && write.tiffCompression == TiffCompression::deflate) {
    setting(opt::kDeflateLevel) << " " << write.deflateLevel << "\n";
  }
  if (Takes(format, kQuality) && write.quality) setting(opt::kQuality) << " " << *write.quality << "\n";
  for (const auto& [key, value] : recorded) {
    if (key == kSeedKey) {
      // A seed is kept as a signed item but written unsigned: -1153374643 becomes 3141592653.
      setting(opt::kSeed) << " " << std::uint32_t(value) << "\n";
    } else {
      text << "item " << KeyText(key) << " " << value << "\n";
    }
  }
  return text.str();
}

host::Problem ApplyRecipe(const std::string& text, Options& o, FileFormat format, RecordedItems& items,
                          std::vector<std::string>& warnings) {
  // The items start afresh, but options are changed as lines are read: when a line is refused, the
  // settings before it have already been applied.
  items.clear();
  // This older form holds recorded items and no settings, so the options stay untouched.
  if (StartsWith(text, kRecordingHeader)) return ParseRecording(text, items);
  std::istringstream in(text);
  std::string line;
  int number = 0;
  // A picture named beside --replay replaces the recipe's size or input. An
  // input also replaces what described the recipe's canvas: its mode, depth
  // and extra planes.
  const bool ownPicture = o.size || !o.input.empty();
  // Both flags are taken before the loop, since an input or size line of the recipe fills the same
  // options and would then pass for the user's own.
  const bool ownInput = !o.input.empty();
  bool canvasRecipe = false;
  const std::string size = RecipeName(opt::kSize);
  while (std::getline(in, line)) {
    ++number;
    // Lets a file with CRLF line ends match the header and the setting names.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (number == 1) {
      // The header has to be the very first line; a blank line or comment above it is refused.
      if (line != kRecipeHeader) {
        return "line 1 is not \"" + std::string(kRecipeHeader) + "\" or \"" + kRecordingHeader + "\"";
      }
      continue;
    }
    if (line.empty() || line[0] == '#') continue;
    // The first space alone splits the line, so a value may hold spaces, and a bare flag such as
    // "centred" gets an empty value.
    const std::size_t space = line.find(' ');
    const std::string name = line.substr(0, space);
    const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
    const std::string where = "line " + std::to_string(number) + ": ";
    if (name == "filter") {
      if (value != "render" && value != "difference") return where + "unknown filter '" + value + "'";
      // Another filter is no error: the remaining settings are still applied, with a warning.
      if (value != FilterName(o.filter)) {
        warnings.push_back("the recipe is for orvel " + value + "; this run is orvel " + FilterName(o.filter));
      }
    } else if (name == "input") {
      if (value.empty()) return where + "input needs a file name";
      if (!ownPicture) o.input = value;
    } else if (name == "item") {
      std::uint32_t v = 0;
      // The item is cut by position: four key characters, a space, then the number from index 5.
      // The shortest value, such as "abcd 7", has 6 characters, and a key may itself contain a
      // space.
      if (value.size() < 6 || value[4] != ' ' || !ParseInt32Bits(value.substr(5), v)) {
        return where + "item takes a four-character key and a 32-bit integer";
      }
      std::uint32_t key = 0;
      // The first character ends up in the highest byte, so "abcd" becomes 0x61626364. The cast
      // keeps characters above 127 from spreading their sign bit over the key.
      for (int i = 0; i < 4; ++i) key = key << 8 | std::uint8_t(value[std::size_t(i)]);
      items.emplace_back(key, std::int32_t(v));
    } else if ((ownPicture && name == size) ||
               (ownInput && (name == RecipeName(opt::kExtraPlanes) ||
                             (canvasRecipe && (name == RecipeName(opt::kMode) || name == RecipeName(opt::kDepth)))))) {
      // A skipped size still marks the recipe as a canvas one, so with the user's own input the
      // mode and depth lines after it are skipped too. This relies on size coming before them, as
      // FormatRecipe writes it. In a recipe without size they were asked for, and still apply.
      canvasRecipe = canvasRecipe || name == size;
      continue;
    } else if (const OptionSpec* row = RecipeSetting(name);
               row && row->fileSetting && !Takes(format, FileSetting(row->fileSetting))) {
      // Dropped before its value is parsed, so a setting for another file format cannot fail the
      // replay.
      continue;
    } else if (const host::Problem problem = ApplyRecipeSetting(name, value, o)) {
      return where + problem.reason;
    }
    canvasRecipe = canvasRecipe || name == size;
  }
  // No line was read at all; a file with just a blank line fails at the header instead.
  if (number == 0) return "the file is empty";
  return {};
}

host::Problem ReadReplay(const Options& o, std::vector<std::uint8_t>& bytes) {
  // A picture orvel made may be as large as any input, from a file or a pipe.
  const MemoryBudget budget = o.memory.value_or(DefaultMemoryBudget());
  return ReadInput(o.replayPath, bytes, kMaxRecordingBytes,
                   "a recording can be (" + std::to_string(kMaxRecordingBytes) + " bytes)",
                   {budget.bytes, "the memory budget of " + SizeText(budget.bytes) + " (--max-memory)"});
}

host::Problem ApplyReplay(Options& o, FileFormat format, RecordedItems& items, std::vector<std::string>& warnings) {
  std::vector<std::uint8_t> bytes;
  const MemoryBudget budget = o.memory.value_or(DefaultMemoryBudget());
  // Bytes read earlier are used as they are; a piped standard input could not be read a second
  // time.
  if (o.replayBytes) {
    bytes = *o.replayBytes;
  } else if (host::Problem problem = ReadReplay(o, bytes)) {
    return problem;
  }
  std::string text;
  // The content decides, not the file name: bytes that are not a known picture format are taken as
  // recipe text.
  if (FormatOfBytes(bytes)) {
    Picture picture;
    // The picture is decoded for its metadata, so the memory budget applies here too.
    if (host::Problem problem = DecodePicture(bytes, picture, budget)) return problem;
    if (picture.metadata.recipe.empty()) return "the picture holds no recipe: orvel did not make it";
    text = picture.metadata.recipe;
  } else {
    text.assign(bytes.begin(), bytes.end());
  }
  // Noted before ApplyRecipe can fill the input. Empty before and set after means that the recipe
  // named it, and just such a name is searched for; a path from the command line is left alone.
  const bool named = o.input.empty();
  if (host::Problem problem = ApplyRecipe(text, o, format, items, warnings)) return problem;
  o.inputFromRecipe = named && !o.input.empty();
  if (o.inputFromRecipe) {
    if (host::Problem problem = FindRecipeInput(o)) return problem;
  }
  // The seed may stand in the options or come as a recorded item; with neither, the replay is
  // refused even though its settings were applied.
  const bool seeded =
      o.seed || std::any_of(items.begin(), items.end(), [](const auto& i) { return i.first == kSeedKey; });
  return seeded ? "" : "it holds no seed (no line \"seed N\" or \"" + KeyText(kSeedKey) + " N\")";
}

}  // namespace orvel
