// The Windows C runtime's linear congruential generator, which the module's
// srand and rand are wherever the module runs: state × 214013 + 2531011, each
// draw being bits 16 to 30 of the new state.
#pragma once

#include <cstdint>

namespace standin {

constexpr std::uint32_t NextRandomState(std::uint32_t state) { return state * 214013u + 2531011u; }
constexpr int RandomDraw(std::uint32_t state) { return static_cast<int>((state >> 16) & 0x7FFF); }
static_assert(RandomDraw(NextRandomState(1)) == 41, "the first draw after srand(1)");

}  // namespace standin
