// The recipe of a run: everything that made its picture, written into a
// recording (--record) and into every picture orvel makes, and read back by
// --replay from either.
//
//   orvel-recording 2
//   filter render
//   size 1024x768
//   mode rgb
//   depth 8
//   centred
//   fg 30,60,120,0
//   bg 240,244,255,255
//   png-level 1
//   seed 3141592653
//
// After the header, each line is a setting: "filter" (render or
// difference), "input PATH" or the options that made the picture, written
// without their dashes and with the value they were given ("size", "mode",
// "depth", "extra-planes", "area", "fg", "bg", "centred", "scale", "gradient"
// (every stop with its position), "fine", "levels", "normalise", "alpha",
// "strip", "compress", "deflate-level", "png-level", "quality", "seed"), and "item KEY N" for anything else the
// module recorded. Blank lines and lines starting with '#' are skipped. A
// version 1 recording (recording.h) holds only what the module recorded.
#pragma once

#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/recording.h"
#include "cli/run_filter.h"
#include "files/image_files.h"
#include "files/picture.h"

namespace orvel {

constexpr const char* kRecipeHeader = "orvel-recording 2";

// The recipe of a finished run: its options, the picture it ran over, the
// colours it used, the file settings and what the module recorded. The mode
// and depth of an input, and the area, are written only when asked for, so
// that a replay over another picture takes that picture's own.
std::string FormatRecipe(const Options& options, const Picture& picture, const RunRequest& request, FileFormat format,
                         const WriteOptions& write, const RecordedItems& recorded);

// Reads options.replayPath (a recording of either version, or a picture
// orvel made) and applies its settings to the options the command line did
// not give; what the module is to be handed goes into `items`. A setting for
// another file format than `format` is left out. Answers "" or a reason;
// things worth knowing (another filter than the recipe's) go into `warnings`.
host::Problem ApplyReplay(Options& options, FileFormat format, RecordedItems& items,
                          std::vector<std::string>& warnings);

// The bytes of options.replayPath (a recording, or a picture orvel made),
// within the limits a replay reads. Answers "" or a reason.
host::Problem ReadReplay(const Options& options, std::vector<std::uint8_t>& bytes);

// Applies the settings of a recipe's text, as ApplyReplay does.
host::Problem ApplyRecipe(const std::string& text, Options& options, FileFormat format, RecordedItems& items,
                          std::vector<std::string>& warnings);

}  // namespace orvel
