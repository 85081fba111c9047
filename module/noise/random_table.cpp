// The random table of a start: the low bytes of the first draws after seeding.
#include "host_abi/host_services.h"
#include "host_abi/platform.h"
#include "noise/noise.h"

namespace plugin {

void BuildRandomTable(GlobalsHandle globals) {
  auto* table = static_cast<std::uint8_t*>(LockBuffer(globals, Globals(globals)->randomTableBuffer));
  // The block may move during a host call: read it afresh after each one.
  PlatformSrand(Globals(globals)->seed);
  const std::int32_t size = Globals(globals)->randomTableSize;
  // The draws are made even when the lock failed, so that the generator is
  // left where synthesis expects it; there is then nothing to fill or unlock.
  for (std::int32_t i = 0; i < size; ++i) {
    const auto byte = static_cast<std::uint8_t>(PlatformRand() & 0xFF);
    if (table != nullptr) table[i] = byte;
  }
  if (table != nullptr) UnlockBuffer(globals, Globals(globals)->randomTableBuffer);
}

}  // namespace plugin
