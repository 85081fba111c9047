// A test's view of the module's globals block, read byte by byte at the
// offsets the module's own record has.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "host_abi/filter_globals.h"

struct GlobalsNow {
  std::int16_t result;
  const void* hostRecord;
  std::uint64_t randomTableBuffer, colorTableBuffer, noiseFieldBuffer;
  std::int32_t randomTableSize, progressTotal, progressDone, colorPlaneCount, noiseRowStride;
  std::uint32_t seed;
};
static_assert(offsetof(plugin::FilterGlobals, hostRecord) == 8);
static_assert(offsetof(plugin::FilterGlobals, randomTableBuffer) == 16 &&
              offsetof(plugin::FilterGlobals, noiseFieldBuffer) == 32);
static_assert(offsetof(plugin::FilterGlobals, randomTableSize) == 40 && offsetof(plugin::FilterGlobals, seed) == 60);

// All zero for a block that does not exist yet.
inline GlobalsNow ReadGlobalsBlock(const void* block) {
  GlobalsNow g{};
  if (block == nullptr) return g;
  const auto* b = static_cast<const std::uint8_t*>(block);
  std::memcpy(&g.result, b + 0, 2);
  std::memcpy(&g.hostRecord, b + 8, 8);
  std::memcpy(&g.randomTableBuffer, b + 16, 8);
  std::memcpy(&g.colorTableBuffer, b + 24, 8);
  std::memcpy(&g.noiseFieldBuffer, b + 32, 8);
  std::memcpy(&g.randomTableSize, b + 40, 4);
  std::memcpy(&g.progressTotal, b + 44, 4);
  std::memcpy(&g.progressDone, b + 48, 4);
  std::memcpy(&g.colorPlaneCount, b + 52, 4);
  std::memcpy(&g.noiseRowStride, b + 56, 4);
  std::memcpy(&g.seed, b + 60, 4);
  return g;
}
