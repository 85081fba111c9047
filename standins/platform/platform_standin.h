// Native stand-in for GetAsyncKeyState, MessageBeep, DisableThreadLibraryCalls
// and the runtime's srand and rand (PlatformSrand, PlatformRand, declared with
// the module's platform functions), with the controls a host needs: the Alt
// key's state and a count of alerts, each kept per thread.
#pragma once

#include <cstdint>

#define PLATFORM_STANDIN_API extern "C" __attribute__((visibility("default")))

PLATFORM_STANDIN_API void PlatformStandInSetAltDown(bool down);
PLATFORM_STANDIN_API std::int32_t PlatformStandInAlertCount();
