// One robustness case: a small document, area, depth, mode, plane count,
// colours, style, recorded parameters, abort point and injected failures,
// run through all selectors in host order or in an odd order. The seeded
// test draws its cases from a generator, the fuzzing harness from its input.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/host.h"

namespace render_test {

// Where a case's choices come from.
class Choices {
 public:
  virtual ~Choices() = default;
  virtual std::int32_t IntIn(std::int32_t low, std::int32_t high) = 0;  // both included
  virtual bool Chance(double p) = 0;
  virtual std::uint32_t Bits() = 0;  // 32 bits of anything
};

struct RobustnessCase {
  host::Filter filter = host::Filter::plain;
  std::int32_t width = 1, height = 1, planes = 1, bits = 8, padding = 0;
  std::int16_t colorMode = 1;
  bool hostOrder = true;
  std::vector<std::pair<host::Filter, std::int16_t>> selectors;  // odd orders only
  std::uint32_t documentSeed = 0;
  host::Settings settings;  // area, colours, style, recorded parameters, faults
  std::string Describe() const;
};

// The result codes a case's injected failures can produce.
constexpr std::int16_t kInjectedAllocationError = -26000;
constexpr std::int16_t kInjectedReadError = -1801;
constexpr std::int16_t kInjectedWriteError = -1901;

// `maxPixels` bounds the document's width times height (its height gives
// way): the fuzzing harness keeps each run cheap with it, while the extents
// still reach past a tile.
RobustnessCase DrawCase(Choices& choices, std::int32_t maxPixels = 600 * 600);

// Runs the case; answers "" when the host is left intact and a completed
// run matches the reference model, else the first thing that went wrong.
// `completed` tells whether the run went through to its end.
std::string RunCase(const host::Module& module, const RobustnessCase& c, bool& completed);

}  // namespace render_test
