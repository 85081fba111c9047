// The module's own state between calls, kept in a block the host allocates
// (NewHandle). The block is always reached through its handle: the host may
// move it between callbacks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host_abi/host_record.h"

namespace plugin {

using BufferId = std::uint64_t;  // 0: none held

struct FilterGlobals {
  std::int16_t result;  // first: its address is the parameter functions' error word
  HostRecord* hostRecord;
  BufferId randomTableBuffer;
  BufferId colorTableBuffer;
  BufferId noiseFieldBuffer;
  std::int32_t randomTableSize;
  std::int32_t progressTotal;
  std::int32_t progressDone;
  std::int32_t colorPlaneCount;
  std::int32_t noiseRowStride;
  std::uint32_t seed;
};
static_assert(offsetof(FilterGlobals, result) == 0);

// The address of a host-held pointer to the block.
using GlobalsHandle = FilterGlobals**;

// The block as it is now; read afresh at every access.
inline FilterGlobals* Globals(GlobalsHandle globals) { return *globals; }
inline HostRecord* Record(GlobalsHandle globals) { return (*globals)->hostRecord; }

// Result codes the module itself produces.
enum class Result : std::int16_t {
  ok = 0,
  stopped = 1,
  outOfMemory = -108,  // no globals block, or buffers larger than the host can allocate
  badSelector = -30100,
  badDepth = -30101,
};
constexpr std::int16_t Code(Result r) { return static_cast<std::int16_t>(r); }

}  // namespace plugin
