// The three system functions the module calls. On Windows they are the real
// user32 and kernel32 ones; elsewhere a stand-in library provides them, whose
// Alt key the host sets and whose alert sounds the host counts.
#pragma once

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <cstdint>
extern "C" {
std::int16_t GetAsyncKeyState(int virtualKey);
int MessageBeep(unsigned type);
int DisableThreadLibraryCalls(void* module);
}
#endif

constexpr int kAltVirtualKey = 0x12;
