#include "standins/platform/platform_standin.h"

#include "standins/platform/windows_generator.h"

namespace {
// Per thread, as the random state below: each run of the module has a thread
// of its own, and runs on several threads at once each see their own Alt key
// and count their own alerts.
thread_local bool altDown = false;
thread_local std::int32_t alertCount = 0;
constexpr int kAltKey = 0x12;
// The Windows functions answer narrower types than a register; fill the rest
// with garbage so that a module reading more than it should is caught.
constexpr std::uint64_t kGarbage = 0x5A5A5A5A5A5A0000ull;
}  // namespace

void PlatformStandInSetAltDown(bool down) { altDown = down; }
std::int32_t PlatformStandInAlertCount() { return alertCount; }

// Declared wider than the real functions on purpose (see kGarbage).
extern "C" __attribute__((visibility("default"))) std::uint64_t GetAsyncKeyState(int virtualKey) {
  const std::uint16_t state = (virtualKey == kAltKey && altDown) ? 0x8001 : 0x0000;
  return kGarbage | state;
}

extern "C" __attribute__((visibility("default"))) std::uint64_t MessageBeep(unsigned) {
  ++alertCount;
  return kGarbage | 1;
}

extern "C" __attribute__((visibility("default"))) std::uint64_t DisableThreadLibraryCalls(void*) {
  return kGarbage | 1;
}

namespace {
// The Windows C runtime's linear congruential generator: one state per thread,
// 1 until the thread seeds it.
thread_local std::uint32_t randomState = 1;
}  // namespace

extern "C" __attribute__((visibility("default"))) void PlatformSrand(unsigned seed) { randomState = seed; }

extern "C" __attribute__((visibility("default"))) int PlatformRand() {
  randomState = standin::NextRandomState(randomState);
  return standin::RandomDraw(randomState);
}
