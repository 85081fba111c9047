// The colour names of CSS, for --fg and --bg.
#pragma once

#include <cstdint>
#include <string>

namespace orvel {

// Finds a CSS colour name (any case); false if it is none.
bool FindColourName(const std::string& name, std::uint8_t rgb[3]);

}  // namespace orvel
