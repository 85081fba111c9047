// The module's two exported entry points and the selector dispatch they share.
#pragma once

#include <cstdint>

#include "host_abi/filter_globals.h"

#ifdef _WIN32
#define ORVEL_EXPORT extern "C" __declspec(dllexport)
#else
#define ORVEL_EXPORT extern "C" __attribute__((visibility("default")))
#endif

ORVEL_EXPORT void PLAIN_ORVEL_ENTRY(std::int16_t selector, plugin::HostRecord* record, plugin::GlobalsHandle* slot,
                                    std::int16_t* result);
ORVEL_EXPORT void DIFFERENCE_ORVEL_ENTRY(std::int16_t selector, plugin::HostRecord* record, plugin::GlobalsHandle* slot,
                                         std::int16_t* result);

namespace plugin {

// The host's requests. 0 and 1 are answered with 0 and change nothing; every
// other value outside 0 to 5 is refused.
enum class Selector : std::int16_t { ignored0 = 0, ignored1 = 1, prepare = 2, start = 3, continue_ = 4, finish = 5 };

constexpr std::int32_t kBufferReserve = 1024;

// Fills a freshly created block: the three buffer ids, then the seed.
void InitGlobals(GlobalsHandle globals);

}  // namespace plugin
