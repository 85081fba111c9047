// The command line of orvel.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "image_files.h"
#include "picture.h"
#include "stand_in_host.h"

namespace orvel {

struct Area {
  std::int32_t x = 0, y = 0, width = 0, height = 0;
};

struct Options {
  bool help = false;
  bool version = false;
  standin::Filter filter = standin::Filter::plain;
  std::string input;                 // empty: a new canvas; "-": standard input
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
  bool quiet = false;
  std::optional<std::uint32_t> seed;
  std::string replayPath;
  std::string recordPath;
  std::string modulePath;  // empty: the build's module
  WriteOptions write;
};

// Answers "" or a one-line reason; argv[0] is the program.
std::string ParseOptions(int argc, const char* const* argv, Options& options);
// A colour as hex (#rrggbb, rrggbb, #rrggbbkk, #gg) or 1 to 4 comma-separated decimal plane values.
std::string ParseColour(const std::string& text, std::vector<std::uint8_t>& planes);

const char* HelpText();
constexpr const char* kVersion = "orvel 1.0.0";

}  // namespace orvel
