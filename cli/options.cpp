/*
 * Parses the orvel command line into Options and builds the help text, both from one table of
 * option rows. ParseOptions first looks for --help and --version, then reads the command, splits
 * joined short options and passes each option's value to its row's handler, which checks it and
 * stores it in Options; checks across options come last. A recipe's settings go through the same
 * handlers but give way to what the command line has set. Options.given and Options.fromRecipe
 * record where a setting came from, under the row's long name.
 */
#include "cli/options.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>

#include "cli/colour_names.h"
#include "cli/look_options.h"
#include "cli/recording.h"

namespace orvel {

namespace {

// Reads a whole number made of plain digits: signs, spaces and empty text are refused, and leading
// zeros are allowed within ten characters. value changes only on success, so a caller's default
// survives a failure. high must fit in 32 signed bits, because the result is cast to them.
bool ParseNumber(const std::string& text, std::int64_t low, std::int64_t high, std::int32_t& value) {
  // Ten digits reach at most 9999999999, which fits in 64 bits, so the sum below cannot overflow
  // before the range check.
  if (text.empty() || text.size() > 10) return false;
  std::int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v < low || v > high) return false;
  value = std::int32_t(v);
  return true;
}

// Keeps empty parts: "10,,5" gives "10", "" and "5", and empty text gives one empty part.
// ParseNumber then refuses the empty ones, so a stray comma is an error and not a shorter list.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(separator, start);
    parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}

// Sets o.mode, and for multichannel the plane count as well, which is written before the mode.
// Case does not matter, but the message for an unknown mode quotes the text as given.
host::Problem ParseMode(const std::string& given, Options& o) {
  const std::string text = Lower(given);
  static const std::pair<const char*, Mode> kModes[] = {
      {"grey", Mode::grey}, {"gray", Mode::grey}, {"rgb", Mode::rgb},
      {"cmyk", Mode::cmyk}, {"lab", Mode::lab},   {"duotone", Mode::duotone},
  };
  for (const auto& [name, mode] : kModes) {
    if (text == name) {
      o.mode = mode;
      return {};
    }
  }
  const std::string prefix = "multichannel:";
  // Compares just the start of the text; one shorter than the prefix does not match.
  if (text.compare(0, prefix.size(), prefix) == 0) {
    if (!ParseNumber(text.substr(prefix.size()), 1, 64, o.multichannelPlanes)) {
      return "--mode multichannel:N takes 1 to 64 planes, not '" + text.substr(prefix.size()) + "'";
    }
    o.mode = Mode::multichannel;
    return {};
  }
  // Without this test the bare word would be reported as an unknown mode.
  if (text == "multichannel") return "--mode multichannel needs its plane count, e.g. multichannel:2";
  return "unknown --mode '" + given + "': use grey, rgb, cmyk, lab, multichannel:N or duotone";
}

// Returns -1 for a character that is not a hex digit, which AllHex relies on. Code that computes
// with the result tests the text with AllHex first.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool AllHex(const std::string& text) {
  for (char c : text) {
    if (HexDigit(c) < 0) return false;
  }
  // Empty text does not count as hex, so a lone "#" is refused.
  return !text.empty();
}

}  // namespace

// Tries the spellings in turn: a colour name, rgb(r,g,b), #rgb, hex bytes, then decimal plane
// values. On success planes holds 1 to 4 values, as many as the text names; nothing here compares
// that number with a picture. On failure planes may hold the values read so far.
host::Problem ParseColour(const std::string& text, std::vector<std::uint8_t>& planes) {
  planes.clear();
  const std::string bad = "'" + text +
                          "' is not a colour: give #rgb, #rrggbb (hex, 1 to 4 bytes), rgb(r,g,b), a CSS colour name "
                          "or plane values like 255,128,0";
  std::uint8_t rgb[3] = {};
  if (FindColourName(text, rgb)) {
    planes.assign(rgb, rgb + 3);
    return {};
  }
  // Spaces are dropped for the rgb() form alone. The later forms read text itself, so "255, 128,
  // 0" with spaces and no rgb() is refused.
  std::string inside = text;
  inside.erase(std::remove(inside.begin(), inside.end(), ' '), inside.end());
  // Asks for at least one character between the parentheses; the 5 taken off the length are "rgb("
  // and the closing parenthesis.
  if (inside.size() > 5 && inside.compare(0, 4, "rgb(") == 0 && inside.back() == ')') {
    // rgb(r,g,b) as CSS writes it, with whole numbers.
    const std::vector<std::string> parts = Split(inside.substr(4, inside.size() - 5), ',');
    for (const std::string& part : parts) {
      std::int32_t v = 0;
      // The count can be tested inside the loop because Split returns at least one part, so the
      // loop runs at least once.
      if (parts.size() != 3 || !ParseNumber(part, 0, 255, v)) return bad;
      planes.push_back(std::uint8_t(v));
    }
    return {};
  }
  const bool hash = !text.empty() && text[0] == '#';
  const std::string digits = hash ? text.substr(1) : text;
  if (hash && digits.size() == 3 && AllHex(digits)) {
    // Multiplying by 17 repeats the digit: 8 gives 136, which is 88 in hex, and f gives 255.
    for (char c : digits) planes.push_back(std::uint8_t(HexDigit(c) * 17));  // #rgb is #rrggbb
    return {};
  }
  // Without "#" a text is hex only at exactly 6 or 8 hex digits. So "255" is one plane value,
  // while "128128" is read as the hex bytes 12, 81 and 28, which are 18, 129 and 40.
  if (hash || (text.find(',') == std::string::npos && (text.size() == 6 || text.size() == 8) && AllHex(text))) {
    // After "#" 2, 4, 6 or 8 digits pass and give 1 to 4 bytes. Three digits were handled above;
    // other odd counts are refused.
    if (!AllHex(digits) || digits.size() % 2 != 0 || digits.size() > 8) return bad;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
      // The first digit is the high one: "2f" gives 2 * 16 + 15 = 47.
      planes.push_back(std::uint8_t(HexDigit(digits[i]) * 16 + HexDigit(digits[i + 1])));
    }
    return {};
  }
  const std::vector<std::string> parts = Split(text, ',');
  // Four is also the most that hex can give, so callers can count on at most four values;
  // ParseGradient copies them into a stop on that ground.
  if (parts.size() > 4) return bad;
  for (const std::string& part : parts) {
    std::int32_t v = 0;
    if (!ParseNumber(part, 0, 255, v)) return bad;
    planes.push_back(std::uint8_t(v));
  }
  return {};
}

namespace {

// An empty text converts to no problem. Only emptiness is tested; the file itself is not touched.
host::Problem NeedsFileName(const std::string& spelled, const std::string& value) {
  return value.empty() ? "option " + spelled + " needs a file name" : "";
}

// Handlers share one signature so that the table can hold them: the option as spelled, for
// messages, then its value, then the Options to change. This one stores the value even when it is
// empty, but the problem it then returns ends the parse.
host::Problem TakeOutput(const std::string& spelled, const std::string& value, Options& o) {
  o.output = value;
  return NeedsFileName(spelled, value);
}

host::Problem TakeFormat(const std::string&, const std::string& v, Options& o) {
  // FormatFromName needs somewhere to write. This starting value is not stored: o.format is set
  // only for a known name, and by then it has been overwritten.
  FileFormat format = FileFormat::png;
  const host::Problem problem = FormatFromName(v, format);
  if (!problem) o.format = format;
  return problem;
}

// 64x64, or 64X64.
host::Problem TakeSize(const std::string&, const std::string& v, Options& o) {
  // The first x divides the text, so "64x64x2" fails at its second number, "64x2".
  const std::size_t x = v.find_first_of("xX");
  std::int32_t w = 0, h = 0;
  if (x == std::string::npos || !ParseNumber(v.substr(0, x), 1, kMaxSide, w) ||
      !ParseNumber(v.substr(x + 1), 1, kMaxSide, h)) {
    return "--size takes WIDTHxHEIGHT, each 1 to " + std::to_string(kMaxSide) + ", e.g. 1024x768, not '" + v + "'";
  }
  o.size = std::make_pair(w, h);
  return {};
}

host::Problem TakeMode(const std::string&, const std::string& v, Options& o) { return ParseMode(v, o); }

host::Problem TakeDepth(const std::string&, const std::string& v, Options& o) {
  if (v != "8" && v != "16" && v != "32") return "--depth takes 8, 16 or 32, not '" + v + "'";
  // stoi cannot throw here, as the text is one of the three compared above.
  o.depth = std::stoi(v);
  return {};
}

// extraPlanes is optional, so an explicit 0 is told apart from an absent option; CheckCombination
// refuses even 0 beside an input image.
host::Problem TakeExtraPlanes(const std::string&, const std::string& v, Options& o) {
  std::int32_t n = 0;
  if (!ParseNumber(v, 0, 60, n)) return "--extra-planes takes 0 to 60, not '" + v + "'";
  o.extraPlanes = n;
  return {};
}

// 0 lies outside the range, so it can stand for no page given, which is how CheckCombination reads
// it.
host::Problem TakePage(const std::string&, const std::string& v, Options& o) {
  if (!ParseNumber(v, 1, 65535, o.page)) return "--page takes 1 to 65535, not '" + v + "'";
  return {};
}

// Checks the form and the range of the numbers only. No picture has been read while the command
// line is parsed, so whether the area lies inside it is not tested here.
host::Problem TakeArea(const std::string&, const std::string& v, Options& o) {
  const std::vector<std::string> parts = Split(v, ',');
  Area a;
  if (parts.size() != 4 || !ParseNumber(parts[0], 0, kMaxSide, a.x) || !ParseNumber(parts[1], 0, kMaxSide, a.y) ||
      !ParseNumber(parts[2], 0, kMaxSide, a.width) || !ParseNumber(parts[3], 0, kMaxSide, a.height)) {
    return "--area takes X,Y,WIDTH,HEIGHT in pixels, e.g. 10,20,300,200, not '" + v + "'";
  }
  o.area = a;
  return {};
}

// Shared by --fg and --bg. ParseColour does not know which option it serves, so the spelling is
// put in front of its message here.
host::Problem TakeColour(const std::string& spelled, const std::string& v, std::vector<std::uint8_t>& planes) {
  if (const host::Problem problem = ParseColour(v, planes)) return spelled + ": " + problem.reason;
  return {};
}

host::Problem TakeForeground(const std::string& spelled, const std::string& v, Options& o) {
  return TakeColour(spelled, v, o.foreground);
}

host::Problem TakeBackground(const std::string& spelled, const std::string& v, Options& o) {
  return TakeColour(spelled, v, o.background);
}

// --style additive|centred, and --centred for the second.
host::Problem TakeStyle(const std::string&, const std::string& given, Options& o) {
  const std::string v = Lower(given);
  // A flag hands over an empty value, so --centred arrives with v empty and must pass this check
  // to set centred below.
  if (!v.empty() && v != "additive" && v != "centred" && v != "centered") {
    return "--style takes additive or centred, not '" + given + "'";
  }
  o.centred = v != "additive";
  return {};
}

// Records the wish and no more: the sides are not tested here, and CheckCombination limits the
// option to the plain filter.
host::Problem TakeTileable(const std::string&, const std::string&, Options& o) {
  o.tileable = true;
  return {};
}

// ParseScale names --scale in its own message, so the spelling is not needed.
host::Problem TakeScale(const std::string&, const std::string& v, Options& o) { return ParseScale(v, o.look.scale); }

// For a value starting with @ only the path is stored, so parsing reads no picture. Other values
// are parsed into a local ramp first, so that a bad stop does not leave o.look.ramp half filled.
host::Problem TakeGradient(const std::string&, const std::string& v, Options& o) {
  if (!v.empty() && v[0] == '@') {
    o.rampPicture = v.substr(1);
    return o.rampPicture.empty() ? "--gradient @PICTURE needs a file name" : "";
  }
  Ramp ramp;
  if (host::Problem problem = ParseGradient(v, ramp)) return problem;
  o.look.ramp = ramp;
  return {};
}

host::Problem TakeFine(const std::string&, const std::string&, Options& o) {
  o.look.fine = true;
  return {};
}

// --levels BLACK,WHITE, and --normalise for the pattern's own.
host::Problem TakeLevels(const std::string&, const std::string& v, Options& o) {
  Levels levels;
  // --normalise is a flag and comes with an empty value; black and white then stay as Levels sets
  // them.
  levels.normalise = v.empty();
  if (!levels.normalise) {
    if (host::Problem problem = ParseLevels(v, levels)) return problem;
  }
  o.look.levels = levels;
  return {};
}

host::Problem TakeAlpha(const std::string&, const std::string& given, Options& o) {
  const std::string v = Lower(given);
  if (v != "keep" && v != "filter") return "--alpha takes keep or filter, not '" + given + "'";
  // Two values have passed the check above, so whatever is not "filter" is "keep".
  o.filterAlpha = v == "filter";
  return {};
}

host::Problem TakeQuiet(const std::string&, const std::string&, Options& o) {
  o.quiet = true;
  return {};
}

// A seed is 32 bits: -2147483648 to -1, as a signed view shows them, are
// 2147483648 to 4294967295.
host::Problem TakeSeed(const std::string&, const std::string& v, Options& o) {
  std::uint32_t seed = 0;
  if (!ParseInt32Bits(v, seed)) {
    return "--seed takes a whole number from 0 to 4294967295 (or -2147483648 to -1 for the same 32 bits), not '" + v +
           "'";
  }
  o.seed = seed;
  return {};
}

// Stores the path alone. Applying the recipe has to wait until o.given is complete, because
// ApplyRecipeSetting consults it to let the command line win.
host::Problem TakeReplay(const std::string& spelled, const std::string& v, Options& o) {
  o.replayPath = v;
  return NeedsFileName(spelled, v);
}

host::Problem TakeRecord(const std::string& spelled, const std::string& v, Options& o) {
  o.recordPath = v;
  return NeedsFileName(spelled, v);
}

host::Problem TakeModule(const std::string& spelled, const std::string& v, Options& o) {
  o.modulePath = v;
  return NeedsFileName(spelled, v);
}

// A size in bytes, or with K, M, G or T (powers of 1024, "iB" may follow).
host::Problem TakeMaxMemory(const std::string&, const std::string& v, Options& o) {
  const std::string bad = "--max-memory takes a size such as 4G, 512M or 1073741824, not '" + v + "'";
  std::size_t digits = 0;
  std::uint64_t value = 0;
  while (digits < v.size() && v[digits] >= '0' && v[digits] <= '9') {
    // Stops before value * 10 + digit could pass 64 bits; taking 9 off the bound makes it hold for
    // whichever digit follows.
    if (value > (~std::uint64_t(0) - 9) / 10) return bad;
    value = value * 10 + std::uint64_t(v[digits++] - '0');
  }
  // What follows the digits is the unit, in upper case: "4G" leaves "G" with a shift of 30, and 4
  // << 30 is 4294967296 bytes.
  std::string unit = v.substr(digits);
  std::transform(unit.begin(), unit.end(), unit.begin(), [](unsigned char c) { return char(std::toupper(c)); });
  static constexpr std::pair<const char*, int> kUnits[] = {{"", 0},     {"K", 10},   {"M", 20},   {"G", 30},
                                                           {"T", 40},   {"KIB", 10}, {"MIB", 20}, {"GIB", 30},
                                                           {"TIB", 40}, {"B", 0}};
  for (const auto& [name, shift] : kUnits) {
    // A unit alone, such as "G", has no digits; it is passed over in each row and ends as a bad
    // size.
    if (digits == 0 || unit != name) continue;
    // Tests the shift before doing it. For G the largest value is 2^34 - 1, since 2^34 << 30 would
    // be 2^64 and lose its top bit.
    if (shift > 0 && value > (~std::uint64_t(0) >> shift)) return bad;
    o.memory = MemoryBudget{value << shift};
    return {};
  }
  return bad;
}

host::Problem TakeCompress(const std::string&, const std::string& given, Options& o) {
  const std::string v = Lower(given);
  std::string names;
  // The index in the name table is cast to the enum below, so the two must keep the same order.
  for (std::size_t i = 0; i < std::size(kTiffCompressionNames); ++i) {
    if (v == kTiffCompressionNames[i]) {
      o.write.tiffCompression = TiffCompression(i);
      // Marks an explicit choice, which the value of tiffCompression alone would not show.
      o.compressionGiven = true;
      return {};
    }
    // Builds the list for the message on the way, so it is complete only when no name has matched:
    // commas between the names and " or " before the last.
    names += std::string(i == 0                                      ? ""
                         : i + 1 == std::size(kTiffCompressionNames) ? " or "
                                                                     : ", ") +
             kTiffCompressionNames[i];
  }
  return "--compress takes " + names + ", not '" + given + "'";
}

host::Problem TakeStrip(const std::string&, const std::string&, Options& o) {
  o.strip = true;
  return {};
}

host::Problem TakeQuality(const std::string&, const std::string& v, Options& o) {
  std::int32_t quality = 0;
  if (!ParseNumber(v, 1, 100, quality)) return "--quality takes 1 to 100, not '" + v + "'";
  o.write.quality = quality;
  return {};
}

host::Problem TakeSync(const std::string&, const std::string&, Options& o) {
  o.write.sync = true;
  return {};
}

// Parses straight into the option. ParseNumber leaves it alone on failure, so a bad value does not
// disturb what was there.
host::Problem TakePngLevel(const std::string&, const std::string& v, Options& o) {
  if (!ParseNumber(v, 0, 9, o.write.pngLevel)) return "--png-level takes 0 to 9, not '" + v + "'";
  return {};
}

host::Problem TakeDeflateLevel(const std::string&, const std::string& v, Options& o) {
  if (!ParseNumber(v, 1, kMaxDeflateLevel, o.write.deflateLevel))
    return "--deflate-level takes 1 to " + std::to_string(kMaxDeflateLevel) + ", not '" + v + "'";
  return {};
}

// The lower bound of 1 lets a count of 0 mean that the option is absent; CheckCombination tests
// count > 0.
host::Problem TakeCount(const std::string&, const std::string& v, Options& o) {
  if (!ParseNumber(v, 1, 100000, o.count)) return "--count takes 1 to 100000, not '" + v + "'";
  return {};
}

// Stores the name and creates nothing, so a command line refused further on leaves no folder
// behind.
host::Problem TakeOutputDir(const std::string& spelled, const std::string& v, Options& o) {
  o.outputDir = v;
  return v.empty() ? "option " + spelled + " needs a folder" : "";
}

// Without the option o.jobs keeps its starting value; the parser does not look at the machine's
// cores.
host::Problem TakeJobs(const std::string&, const std::string& v, Options& o) {
  if (!ParseNumber(v, 1, 1024, o.jobs)) return "--jobs takes 1 to 1024, not '" + v + "'";
  return {};
}

host::Problem TakeThreads(const std::string&, const std::string& v, Options& o) {
  if (!ParseNumber(v, 1, 1024, o.threads)) return "--threads takes 1 to 1024, not '" + v + "'";
  return {};
}

// The address of this handler also marks its row: AnswersAtOnce compares handlers, so giving
// --help another one means changing that test too.
host::Problem TakeHelp(const std::string&, const std::string&, Options& o) {
  o.help = true;
  return {};
}

// Recognised by its handler, as TakeHelp is. AnswerAtOnce runs just one of the two, the first that
// stands on the command line.
host::Problem TakeVersion(const std::string&, const std::string&, Options& o) {
  o.version = true;
  return {};
}

// Names for the booleans in the rows below, which are filled by position. kValue and kFlag tell
// whether an option takes a value, and with it whether the next argument is consumed; kInRecipe
// marks the options that a recipe may set.
constexpr bool kValue = true;
constexpr bool kFlag = false;
constexpr bool kInRecipe = true;
using G = OptionGroup;

// In the order --help lists them.
constexpr OptionSpec kOptions[] = {
    {"--output", "-o", kValue, TakeOutput, G::picture, "-o, --output FILE",
     "the picture to write (required), its format from the name:\n"
     ".png, .tif, .jpg, .webp, .pgm, .ppm, .pam or .exr;\n"
     "- writes standard output (with --format). For several\n"
     "files a pattern: %n the input's name without folder and\n"
     "extension (clouds-0001 ... for new canvases), %e its\n"
     "extension, %i its number from 1 (%03i: 001, 002, ...),\n"
     "%s its seed, %% a percent sign"},
    {"--output-dir", nullptr, kValue, TakeOutputDir, G::picture, "--output-dir DIR",
     "write each output into DIR, named as its input (new\n"
     "canvases: clouds-0001.png ...); DIR is made with its\n"
     "parents if missing, as mkdir -p makes them"},
    {"--format", nullptr, kValue, TakeFormat, G::picture, "--format FORMAT",
     "the output's format whatever its name: png, tiff, jpeg,\n"
     "webp, pgm, ppm, pam or exr"},
    {opt::kSize, nullptr, kValue, TakeSize, G::picture, "--size WxH", "a new canvas of W x H pixels (1 to 32767 each)",
     kInRecipe},
    {"--count", nullptr, kValue, TakeCount, G::picture, "--count N",
     "N new canvases of --size, each with its own seed"},
    {opt::kMode, nullptr, kValue, TakeMode, G::picture, "--mode MODE",
     "grey, rgb, cmyk, lab, multichannel:N (N planes) or duotone;\n"
     "default grey. With INPUT only grey <-> duotone and\n"
     "multichannel:N over an N-plane picture reinterpret planes",
     kInRecipe},
    {opt::kDepth, nullptr, kValue, TakeDepth, G::picture, "--depth 8|16|32",
     "bits per sample, default 8 (32: float). With INPUT the\n"
     "samples are converted, rounding to nearest",
     kInRecipe},
    {opt::kExtraPlanes, nullptr, kValue, TakeExtraPlanes, G::picture, "--extra-planes N",
     "planes after the mode's own on a new canvas, e.g. alpha", kInRecipe},
    {"--page", nullptr, kValue, TakePage, G::picture, "--page N",
     "the page of a multi-page TIFF input to filter (1 is the\n"
     "first); a file of several pages needs it"},
    {opt::kArea, nullptr, kValue, TakeArea, G::picture, "--area X,Y,W,H",
     "filter only this rectangle of the picture as viewers show\n"
     "it (turned by its orientation); pixels outside keep theirs",
     kInRecipe},
    {opt::kAlpha, nullptr, kValue, TakeAlpha, G::picture, "--alpha keep|filter",
     "keep (default): the filter takes the mode's own planes,\n"
     "and alpha and other extra planes come out as they went\n"
     "in; filter: it takes them too, like any other plane",
     kInRecipe},

    {opt::kFg, nullptr, kValue, TakeForeground, G::filter, "--fg COLOUR",
     "foreground colour (noise 255), default black", kInRecipe},
    {opt::kBg, nullptr, kValue, TakeBackground, G::filter, "--bg COLOUR", "background colour (noise 0), default white",
     kInRecipe},
    {"--style", nullptr, kValue, TakeStyle, G::filter, "--style additive|centred",
     "additive (default), or centred (as holding Alt when a run\n"
     "starts)",
     kInRecipe},
    {opt::kCentred, nullptr, kFlag, TakeStyle, G::filter, "--centred", "the same as --style centred", kInRecipe},
    {"--centered", nullptr, kFlag, TakeStyle, G::filter, nullptr, nullptr},
    {"--tileable", nullptr, kFlag, TakeTileable, G::filter, "--tileable",
     "accept only an area (or canvas) that tiles seamlessly:\n"
     "both sides multiples of 128 (128, 256, 384, ...); with\n"
     "--scale N, multiples of 128 x N from 512 x N on;\n"
     "otherwise name the nearest sizes that do"},
    {opt::kSeed, nullptr, kValue, TakeSeed, G::filter, "--seed N",
     "the seed of the pattern, 0 to 4294967295 (a replay of it);\n"
     "-2147483648 to -1 are the same 32 bits (-1 is 4294967295)",
     kInRecipe},
    {"--replay", nullptr, kValue, TakeReplay, G::filter, "--replay FILE",
     "repeat a run from the recipe in FILE: a recording or a\n"
     "picture orvel made; options given beside it win"},
    {"--record", nullptr, kValue, TakeRecord, G::filter, "--record FILE",
     "save the run's whole recipe (every picture holds it too)"},

    {opt::kScale, nullptr, kValue, TakeScale, G::look, "--scale N",
     "clouds N times as large: 1 (default), 2, 4, ... 256. The\n"
     "pattern is drawn N times smaller and enlarged by its own\n"
     "refinement (no new noise)",
     kInRecipe},
    {opt::kGradient, nullptr, kValue, TakeGradient, G::look, "--gradient RAMP",
     "colour the pattern through a ramp, at every depth: sky,\n"
     "fire, marble, terrain, or colours separated by commas,\n"
     "each with an optional position: 'navy, #4080ff 40%, white'\n"
     "(0% is where --bg goes, 100% --fg), or @PICTURE, the first\n"
     "row of a picture as stops. A colour ramp makes a new\n"
     "canvas RGB",
     kInRecipe},
    {opt::kFine, nullptr, kFlag, TakeFine, G::look, "--fine",
     "16-bit samples from the float pattern, rounded (65536\n"
     "levels, for heightmaps), not the editor's 8-bit pattern\n"
     "widened (256 levels)",
     kInRecipe},
    {opt::kLevels, nullptr, kValue, TakeLevels, G::look, "--levels B%,W%",
     "stretch the pattern's levels B..W to the whole scale", kInRecipe},
    {opt::kNormalise, nullptr, kFlag, TakeLevels, G::look, "--normalise",
     "stretch the pattern's own lowest to highest level to the\n"
     "whole scale",
     kInRecipe},
    {"--normalize", nullptr, kFlag, TakeLevels, G::look, nullptr, nullptr},

    {opt::kCompress, nullptr, kValue, TakeCompress, G::files, "--compress METHOD",
     "TIFF compression, all lossless: none, lzw, deflate,\n"
     "packbits, zstd or lzma. Default: a TIFF input's own if\n"
     "one of these, deflate for another (JPEG, WebP, ...), and\n"
     "none for a new canvas or another format's input",
     kInRecipe, kCompress},
    {opt::kStrip, nullptr, kFlag, TakeStrip, G::files, "--strip",
     "leave out the input's metadata (ICC profile, resolution,\n"
     "text, XMP and Exif, kept by default) and the run's recipe",
     kInRecipe},
    {opt::kPngLevel, nullptr, kValue, TakePngLevel, G::files, "--png-level 0-9",
     "PNG compression: 0 none, 1 fast (default; run-length\n"
     "matching after the Up filter), 2-9 zlib's levels after\n"
     "the Up filter: a little smaller, several times slower",
     kInRecipe, kPngLevel},
    {opt::kDeflateLevel, nullptr, kValue, TakeDeflateLevel, G::files, "--deflate-level 1-12",
     "deflate TIFF: 1 fastest, 12 smallest, default 6 (half\n"
     "the work of 7, libtiff's own, for 2 to 5 % more bytes)",
     kInRecipe, kDeflateLevel},
    {opt::kQuality, nullptr, kValue, TakeQuality, G::files, "--quality 1-100",
     "JPEG quality, default 90; for WebP lossy compression at\n"
     "that quality instead of lossless",
     kInRecipe, kQuality},

    {"--sync", nullptr, kFlag, TakeSync, G::other, "--sync", "flush the output to disk before it replaces the target"},
    {"--jobs", nullptr, kValue, TakeJobs, G::other, "--jobs N",
     "files made at once, default as many as there are cores\n"
     "(and files)"},
    {"--threads", nullptr, kValue, TakeThreads, G::other, "--threads N",
     "threads that encode each file (PNG, compressed TIFF,\n"
     "EXR), default the cores left to each of the --jobs; the\n"
     "file is the same for any number"},
    {"--module", nullptr, kValue, TakeModule, G::other, "--module PATH",
     "the filter module to load; by default ../lib/orvel/ORVEL.so\n"
     "from orvel's folder, else the build tree's ../lib/ORVEL.so"},
    {"--max-memory", nullptr, kValue, TakeMaxMemory, G::other, "--max-memory SIZE",
     "the most the pictures may take in memory, e.g. 4G or 512M\n"
     "(K, M, G, T: powers of 1024); default half the machine's\n"
     "memory. A larger picture is refused before it is read"},
    {"--quiet", "-q", kFlag, TakeQuiet, G::other, "-q, --quiet",
     "no progress bar (it shows only when stderr is a terminal)\n"
     "and no \"seed N\" line"},
    {"--help", "-h", kFlag, TakeHelp, G::other, "-h, --help", "this text"},
    {"--version", nullptr, kFlag, TakeVersion, G::other, "--version",
     "the version, and the module file orvel would load"},
};

// --help and --version answer at once wherever they stand, spelled exactly.
bool AnswersAtOnce(const OptionSpec& row) { return row.handle == TakeHelp || row.handle == TakeVersion; }

// Finds a row by its exact long or short spelling, case included; abbreviations are not accepted.
// Returns null for other text, also for "--seed=5", so ParseArguments cuts off the "=" part before
// it asks.
const OptionSpec* FindOption(const std::string& spelled) {
  for (const OptionSpec& row : kOptions) {
    // The null test must come first: rows without a short name hold null there, and comparing a
    // string with a null pointer is undefined.
    if (spelled == row.name || (row.shortName && spelled == row.shortName)) return &row;
  }
  return nullptr;
}

// How many single-character edits (insert, delete, replace, swap two
// neighbours) turn one text into the other.
std::size_t EditDistance(const std::string& a, const std::string& b) {
  // d[i][j] is the distance between the first i characters of a and the first j of b, so the
  // answer ends up in the last cell. The extra row and column stand for empty beginnings.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  // Turning i characters into none takes i deletions; the next line does the same for insertions.
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      // The cheapest of three steps: drop a character of a, add one of b, or replace one by the
      // other, which is free when they are equal.
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      // Swapped neighbours cost one edit instead of two replacements: "--sede" is at distance 1
      // from "--seed".
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

// "unknown option", with the one option it most likely meant: the nearest
// by edits (case aside), if near enough and nearer than any other.
std::string UnknownOption(const std::string& spelled) {
  std::string problem = "unknown option '" + spelled + "'";
  // A single dash gets a second one, so "-seed" is compared as "--seed" and found at distance 0.
  const std::string given = Lower(spelled.compare(0, 2, "--") == 0 ? spelled : "-" + spelled);
  const char* best = nullptr;
  // Starting at 3 means that a name must come within 2 edits to become best. Names at exactly 3
  // count as ties at first, but the first nearer name sets ties back to 0.
  std::size_t bestDistance = 3, ties = 0;
  for (const OptionSpec& row : kOptions) {
    // The distance is at least the difference in length: a much longer or
    // shorter name cannot be nearer, nor tie (and long texts cost the most).
    const std::size_t length = std::strlen(row.name);
    // Skips a name only if the lengths differ by more than the best distance. An equal difference
    // may still make a tie, and a missed tie would let a doubtful suggestion through.
    if (std::max(length, given.size()) - std::min(length, given.size()) > bestDistance) continue;
    const std::size_t distance = EditDistance(given, row.name);
    if (distance < bestDistance) {
      best = row.name;
      bestDistance = distance;
      ties = 0;
    } else if (distance == bestDistance) {
      ++ties;
    }
  }
  // Two edits of a short name could make many of them.
  if (best && ties == 0 && bestDistance * 3 < std::string(best).size()) return problem + ": did you mean " + best + "?";
  // Reached when no name is near, when two are equally near, or when the best one is too short for
  // its distance: 2 edits need a name of more than 6 characters, dashes included, and 1 edit needs
  // more than 3.
  return problem + " (orvel --help lists them)";
}

// Short options given together, as getopt takes them: "-qo out.png" is
// "-q -o out.png", and "-oout.png" is "-o out.png". Values are left as they
// are ("--seed -12").
host::Problem SplitShortOptions(std::vector<std::string>& args) {
  // The command is copied as it is. ParseOptions has already refused an empty list, so args[0]
  // exists.
  std::vector<std::string> split = {args[0]};
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") {
      // Copies "--" and the rest untouched, so a file named "-qo" after it stays one argument.
      split.insert(split.end(), args.begin() + std::ptrdiff_t(i), args.end());
      break;
    }
    // These are no groups: plain arguments, "-" alone, a single short option and long options.
    if (arg.size() <= 2 || arg[0] != '-' || arg[1] == '-') {
      split.push_back(arg);
      // A spelling with "=" is not found here, which is right: it carries its value, so the next
      // argument must not be taken for one.
      const OptionSpec* row = FindOption(arg);
      // A value follows, whatever it looks like.
      if (row && row->takesValue && i + 1 < args.size()) split.push_back(args[++i]);
      continue;
    }
    // Walks the letters. Flags are split off one by one, and the first letter that takes a value
    // ends the walk.
    for (std::size_t at = 1; at < arg.size(); ++at) {
      const std::string letter = std::string("-") + arg[at];
      const OptionSpec* row = FindOption(letter);
      // If the first letter is unknown, the whole argument is reported: "-seed" then gets --seed
      // suggested, for which "-s" alone would be too far off.
      if (!row) return UnknownOption(at == 1 ? arg : letter);
      split.push_back(letter);
      if (!row->takesValue) continue;
      // The rest of the argument is the value, so in "-oq" the q is a file name and not the flag.
      // With no rest and no next argument the letter goes on alone, and ParseArguments reports the
      // missing value.
      if (at + 1 < arg.size()) {
        split.push_back(arg.substr(at + 1));
      } else if (i + 1 < args.size()) {
        split.push_back(args[++i]);
      }
      break;
    }
  }
  // args is replaced only on success; after a problem it is as it was.
  args = std::move(split);
  return {};
}

// Looks at the arguments before they are parsed, so help is given even beside a missing command or
// a bad option. The first match wins, and what comes after it is not looked at.
bool AnswerAtOnce(const std::vector<std::string>& args, Options& o) {
  for (const std::string& a : args) {
    const OptionSpec* row = FindOption(a);
    if (row && AnswersAtOnce(*row)) {
      (void)row->handle(a, "", o);
      return true;
    }
  }
  return false;
}

// Sets the filter from the first argument. Commands are matched exactly, so "Render" is unknown.
host::Problem ParseCommand(const std::string& command, Options& o) {
  if (command == "render") {
    o.filter = host::Filter::plain;
  } else if (command == "difference") {
    o.filter = host::Filter::difference;
  } else if (command.size() > 1 && command[0] == '-') {
    // Covers a line such as "orvel -o a.png render", where calling "-o" an unknown command would
    // mislead.
    return "the command comes first: orvel render ... or orvel difference ...";
  } else {
    return "unknown command '" + command + "': use render or difference";
  }
  return {};
}

// The options and the input after the command.
host::Problem ParseArguments(const std::vector<std::string>& args, Options& o) {
  bool endOfOptions = false;
  // The rows met so far, for the test on repeated values below. o.given holds their names beyond
  // this call, for Given and Asked.
  std::vector<const OptionSpec*> given;
  // Starts at 1 because args[0] is the command, which ParseCommand has read.
  for (std::size_t i = 1; i < args.size(); ++i) {
    std::string arg = args[i];
    // "-" alone names standard input and is not an option. After "--" a name may start with a
    // dash.
    if (endOfOptions || arg.empty() || arg[0] != '-' || arg == "-") {
      if (o.input.empty()) o.input = arg;
      o.inputs.push_back(arg);
      continue;
    }
    if (arg == "--") {
      endOfOptions = true;
      continue;
    }
    std::string value;
    bool inlineValue = false;
    // Only long options are divided at "=", and at the first one, so "--output=a=b.png" gives the
    // value "a=b.png". A short option has been split from its value by SplitShortOptions.
    if (arg.compare(0, 2, "--") == 0) {
      const std::size_t eq = arg.find('=');
      if (eq != std::string::npos) {
        value = arg.substr(eq + 1);
        arg = arg.substr(0, eq);
        inlineValue = true;
      }
    }
    const OptionSpec* row = FindOption(arg);
    // The exact spellings of --help and --version were answered before parsing, so the second test
    // catches forms such as "--version=1".
    if (!row || AnswersAtOnce(*row)) return UnknownOption(arg);
    // A value given twice is a mistake in one of them: say so rather than pick
    // one. Options that set the same value (--style, --centred) count as one.
    const auto earlier = std::find_if(given.begin(), given.end(), [&](const OptionSpec* g) {
      return g->handle == row->handle && (g->takesValue || row->takesValue);
    });
    // Flags alone may repeat: --quiet twice passes, as does --centred with --centered. --style
    // beside --centred is refused, because one of the two takes a value.
    if (earlier != given.end()) {
      return *earlier == row ? arg + " is given twice: give it once"
                             : arg + " and " + (*earlier)->name + " set the same: give one of them";
    }
    given.push_back(row);
    // Only the "=" form can put a value on a flag; in "--quiet yes" the word "yes" is read as an
    // input.
    if (!row->takesValue && inlineValue) return arg + " takes no value";
    if (row->takesValue && !inlineValue) {
      if (i + 1 >= args.size()) return "option " + arg + " needs a value";
      // Moving i on keeps the value from being read again as an input or an option in the next
      // pass.
      value = args[++i];
    }
    // Handlers run in the order of the command line, so of several bad values the first is the one
    // reported.
    if (host::Problem problem = row->handle(arg, value, o)) return problem;
    // Stores the row's long name, so "-o" is later found as "--output". This comes after the
    // handler, so a refused option is not recorded.
    o.given.push_back(row->name);
  }
  return {};
}

}  // namespace

// Tests what one handler cannot see, once the options are in place. The order of the tests decides
// which problem is named when several hold. It changes nothing in Options, so it can run again
// after a recipe has added its settings.
host::Problem CheckCombination(const Options& o) {
  if (o.output.empty() && o.outputDir.empty()) return "no output file: give -o FILE";
  if (!o.output.empty() && !o.outputDir.empty()) return "-o and --output-dir exclude each other";
  if (o.count > 0 && !o.input.empty()) return "--count makes new canvases; it does not go with input images";
  if (o.Batch()) {
    if (o.output == "-") return "standard output takes a single picture, not a batch";
    if (!o.recordPath.empty()) return "--record takes a single run, not a batch";
    // Looks for a percent sign and no more; whether the pattern is well formed is not tested here.
    // One input or one new canvas needs no pattern, since one name is enough for it.
    if ((o.inputs.size() > 1 || o.count > 1) && !o.output.empty() && o.output.find('%') == std::string::npos) {
      return "-o '" + o.output + "' names one file: several need a pattern (%n, %e, %i, %s) or --output-dir";
    }
  }
  if (o.tileable && o.filter != host::Filter::plain) return "--tileable is for orvel render";
  if (o.size && !o.input.empty())
    return "--size makes a new canvas; it does not go with the input image '" + o.input + "'";
  // A recipe may name the picture: main checks again once it is read.
  if (!o.size && o.input.empty() && o.replayPath.empty()) {
    return "nothing to filter: give an input image or --size WIDTHxHEIGHT";
  }
  if (!o.input.empty() && o.extraPlanes) return "--extra-planes is for a new canvas (--size)";
  if (o.input.empty() && o.page) return "--page picks a page of the input; a new canvas has none";
  // value_or(0) lets an explicit --extra-planes 0 pass beside multichannel.
  if (o.mode == Mode::multichannel && o.extraPlanes.value_or(0) > 0) {
    return "a multichannel picture has no extra planes: ask for more channels instead";
  }
  return {};
}

namespace {

// The description column; a longer left column puts the description on the
// next line, so that every line of it starts in the column.
constexpr std::size_t kHelpColumn = 24;

// Appends one option's help in two columns: usage after two spaces on the left, the help text on
// the right. Both are turned into strings, so neither may be null; HelpText tests usage before it
// calls.
void AppendOptionHelp(const OptionSpec& row, std::string& text) {
  std::string line = std::string("  ") + row.usage;
  const std::string indent(kHelpColumn, ' ');
  // Keeps at least two spaces between the columns. "--deflate-level 1-12" makes 22 characters with
  // its indent and just fits; "--style additive|centred" makes 26 and gets a line of its own.
  if (line.size() + 2 > kHelpColumn) {
    text += line + '\n';
    line = indent;
  }
  // line is at most 22 characters here, or exactly the indent's 24, so the subtraction cannot
  // wrap.
  line.append(kHelpColumn - line.size(), ' ');
  const std::string help = row.help;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = help.find('\n', start);
    // The first line of the help follows the usage and later ones follow the indent. On the last
    // line end is npos, and substr takes what is left.
    text += (start == 0 ? line : indent) + help.substr(start, end == std::string::npos ? end : end - start) + '\n';
    if (end == std::string::npos) return;
    start = end + 1;
  }
}

// Raw text, printed as it stands: line breaks and leading spaces are part of it. It ends in a line
// break, and HelpText adds another before the first group's title, which makes the blank line
// between them.
constexpr const char kHelpIntro[] = R"(orvel: cloud textures and their difference, computed by the Orvel filter module

Usage:
  orvel render     [INPUT] -o OUTPUT [options]   the plain filter: soft fractal noise
  orvel difference [INPUT] -o OUTPUT [options]   the difference filter: |noise - picture|
  orvel render|difference INPUT... (--output-dir DIR | -o PATTERN) [options]
  orvel render --count N --size WxH (--output-dir DIR | -o PATTERN) [options]

INPUT may be - for standard input; its format is told from its first bytes.
Without INPUT the filter runs over a new canvas of --size; a new canvas starts
white (opaque, Lab neutral, CMYK without ink). With INPUT the output keeps its
mode and depth unless --depth or --mode says otherwise. The input is changed
only when -o names it.

Several INPUTs, or --count N new canvases, are a batch: each file is run as
alone would be, several at once (--jobs), and gets its line "OUTPUT: seed N";
without --seed each takes a fresh seed of its own, with --seed S the files take
S, S+1, ... in order (file n again alone: --seed S+n-1). A file that fails
gets its one-line error and the others are still written (exit status 1).
)";

// Starts with a line break, which sets a blank line between the last option and this text.
constexpr const char kHelpClosing[] = R"(
The seed used is printed on standard output as "seed N" (on standard error
when the picture goes to standard output; --quiet leaves it out). Ctrl-C
stops the run: nothing is written and the exit status is 130. Errors print
one line and exit with 1 (2 for a bad command line, or a picture the output
format cannot hold); files already there stay untouched, and nothing reaches
standard output.

PNG holds grey and RGB at 8 and 16 bits, with one alpha plane. TIFF holds every
mode at 8, 16 and 32 bits; extra planes are extra samples. Samples outside the
area and kept extra planes come out exactly as they went in, at every depth.
Lab is CIELab: L* 0..100, a*/b* signed around 0. Multichannel and duotone
are separated TIFF with that many inks (a duotone's ink is named "Duotone").
JPEG holds grey, RGB and CMYK at 8 bits, without alpha. WebP holds RGB at 8
bits with one alpha plane; grey goes in as RGB. PGM holds grey and PPM RGB,
PAM both and CMYK with one alpha plane, all at 8 and 16 bits; PBM and every
maxval are read. EXR holds grey (Y) and RGB as float, with one alpha plane.
The input's format is told from its first bytes, never from its name.

Examples (the pictures of the gallery, docs/gallery/ in the sources):
  orvel render --size 384x256 --seed 2026 -o grey.png
  orvel render --size 384x256 --mode rgb --fg '#ffffff' --bg '#2f5fa8' --seed 2026 -o colour.png
  orvel render --size 512x256 --area 0,0,256,256 --seed 7 -o styles.png
  orvel render styles.png --area 256,0,256,256 --centred --seed 7 -o styles.png
  orvel difference scene.png --seed 11 -o difference.png
  orvel render --size 256x256 --tileable --seed 42 -o tile.png
  orvel render --size 256x256 --depth 16 --seed 5 -o depth-16.png
  orvel render --size 384x256 --scale 2 --gradient sky --seed 2026 -o sky.png
  orvel render --size 384x256 --gradient 'navy, #4080ff 40%, white' --seed 2026 -o gradient.png
  orvel render --size 256x256 --depth 16 --fine --normalise --scale 2 --seed 5 -o heightmap.png
)";

}  // namespace

// A view of the table itself, which lives as long as the program, so the span and the rows it
// shows may be kept.
std::span<const OptionSpec> OptionTable() { return kOptions; }

// What holds for a group's options together, after them and not indented
// as any one option's.
const char* OptionGroupNote(OptionGroup group) {
  switch (group) {
    case OptionGroup::filter:
      return "COLOUR: #rgb, #rrggbb, rrggbb or #cc... (1 to 4 hex bytes), rgb(r,g,b), a\n"
             "CSS colour name (tomato, navy, ...), or plane values 0-255 separated by\n"
             "commas (255,128,0). Values are the picture's own planes (CMYK: ink\n"
             "amounts). They colour the first planes at 8 bits; other depths ignore them.\n"
             "Without --seed or --replay every run takes a fresh seed.";
    // Null means no note, and HelpText tests for it; an empty string would still add a blank line
    // there.
    default:
      return nullptr;
  }
}

// A value outside the named groups falls through the switch and gets an empty title.
const char* OptionGroupTitle(OptionGroup group) {
  switch (group) {
    case OptionGroup::picture:
      return "Picture";
    case OptionGroup::filter:
      return "Filter";
    case OptionGroup::look:
      return "Look";
    case OptionGroup::files:
      return "Files";
    case OptionGroup::other:
      return "Other";
  }
  return "";
}

// Tells whether the command line had the option; settings from a recipe do not count. name is the
// row's long name: "--output" stands for "-o" too, but "--centered" has a row of its own and is
// not found as "--centred".
bool Given(const Options& o, const char* name) {
  return std::find(o.given.begin(), o.given.end(), name) != o.given.end();
}

// Like Given, but a setting taken from a recipe counts too. ApplyRecipeSetting uses Given and not
// this, so that a recipe gives way to the command line and not to its own earlier lines.
bool Asked(const Options& o, const char* name) {
  return Given(o, name) || std::find(o.fromRecipe.begin(), o.fromRecipe.end(), name) != o.fromRecipe.end();
}

// Finds the row for a setting named without its dashes. Returns null for an unknown name and also
// for an option not marked for recipes, so a recipe cannot set --output or --module.
const OptionSpec* RecipeSetting(const std::string& name) {
  const OptionSpec* row = FindOption("--" + name);
  return row && row->inRecipe ? row : nullptr;
}

// Applies one setting of a recipe through the option's own handler, so that it meets the same
// checks as on the command line. Call it after ParseArguments has filled o.given. It looks at one
// setting alone, so combinations need CheckCombination afterwards.
host::Problem ApplyRecipeSetting(const std::string& name, const std::string& value, Options& o) {
  const OptionSpec* row = RecipeSetting(name);
  const std::string spelled = "--" + name;
  if (!row) return "unknown setting '" + name + "'";
  // The two sides are equal just in the bad cases: an option that takes a value and got none, or a
  // flag that got one.
  if (row->takesValue == value.empty()) return row->takesValue ? name + " needs a value" : name + " takes no value";
  // The command line wins, in any of the option's spellings.
  for (const OptionSpec& other : kOptions) {
    // Rows with one handler set the same thing, so --centered on the command line holds against
    // "style" in the recipe. Giving way is a success, and the setting is not added to fromRecipe.
    if (other.handle == row->handle && Given(o, other.name)) return {};
  }
  if (host::Problem problem = row->handle(spelled, value, o)) return problem;
  // The run now asks for it, as its own recipe will say.
  o.fromRecipe.push_back(row->name);
  return {};
}

// Skips argv[0], the program's name. On a problem o may already hold part of the options, so a
// caller must not run with it.
host::Problem ParseOptions(int argc, const char* const* argv, Options& o) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // Must come before the tests on the command, since "orvel --help" has none.
  if (AnswerAtOnce(args, o)) return {};
  if (args.empty()) return "no command: use orvel render or orvel difference (orvel --help tells more)";
  if (host::Problem problem = ParseCommand(args[0], o)) return problem;
  // ParseArguments looks up whole arguments in the table and would not know "-qo", so groups are
  // split before it runs.
  if (host::Problem problem = SplitShortOptions(args)) return problem;
  if (host::Problem problem = ParseArguments(args, o)) return problem;
  return CheckCombination(o);
}

// Goes through the table once for each group, so rows keep their table order within a group. A new
// group must be added to this list and to OptionGroupTitle, or its options are not shown under a
// title.
std::string HelpText() {
  std::string text = kHelpIntro;
  for (OptionGroup group : {G::picture, G::filter, G::look, G::files, G::other}) {
    text += std::string("\n") + OptionGroupTitle(group) + ":\n";
    for (const OptionSpec& row : kOptions) {
      // A null usage marks a second spelling, such as --normalize, which is accepted but not
      // listed.
      if (row.group == group && row.usage) AppendOptionHelp(row, text);
    }
    if (const char* note = OptionGroupNote(group)) {
      text += '\n';
      // Indents the note line by line. On its last line end is npos, so the whole rest is removed
      // and the loop ends.
      for (std::string_view rest = note; !rest.empty();) {
        const std::size_t end = rest.find('\n');
        text += "  " + std::string(rest.substr(0, end)) + '\n';
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
      }
    }
  }
  return text + kHelpClosing;
}

}  // namespace orvel
