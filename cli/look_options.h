// The command's spelling of a look (look/look.h): --scale, --gradient and
// --levels, and the text a recipe writes back for each, which reads back as
// the very same setting.
#pragma once

#include <cstdint>
#include <string>

#include "look/look.h"

namespace orvel {

// A power of two from 1 to kMaxLookScale.
host::Problem ParseScale(const std::string& text, std::int32_t& scale);

// A named ramp ("sky") or two or more comma-separated stops, each a colour as
// --fg takes it (but for plane values: they hold commas) and an optional
// position in percent: "navy, #4080ff 40%, white". As in CSS, the first stop
// without a position lies at 0 %, the last at 100 %, others evenly between
// their neighbours; positions may not go down. A stop of 3 values in a ramp
// of 4 is opaque (its fourth value 255).
host::Problem ParseGradient(const std::string& text, Ramp& ramp);

// --gradient @PICTURE: the first row of a picture file, its pixels evenly
// spaced from 0 % to 100 % (as ImageMagick's -clut), in its planes, at 8 bits.
// Read when the run starts, not while the command line is parsed.
host::Problem ReadRampPicture(const std::string& path, Ramp& ramp);
// The most pixels a ramp picture's row may hold: its recipe line writes them all.
constexpr std::int32_t kMaxRampPixels = 1024;
// Every stop with its position: "#000080 0%,#4080ff 40%,#ffffff 100%".
std::string GradientText(const Ramp& ramp);

// "BLACK,WHITE" in percent of the pattern's scale, e.g. "20%,80%" (the % may
// be left out), black below white.
host::Problem ParseLevels(const std::string& text, Levels& levels);
std::string LevelsText(const Levels& levels);

}  // namespace orvel
