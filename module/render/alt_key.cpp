#include "alt_key.h"

#include <cstdint>

#include "../host/platform.h"

bool IsAltKeyDown() {
  // Only the 16-bit answer counts; its top bit says "down now".
  const auto state = static_cast<std::uint16_t>(GetAsyncKeyState(kAltVirtualKey));
  return (state & 0x8000u) != 0;
}
