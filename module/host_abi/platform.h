// The system functions the module calls. On Windows they are the real user32
// and kernel32 ones and the C runtime's srand and rand; elsewhere a stand-in
// library provides them, whose Alt key the host sets and whose alert sounds the
// host counts, and whose generator is the Windows runtime's, so that a seed
// makes the same picture in both builds.
#pragma once

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdlib>
inline void PlatformSrand(unsigned seed) { std::srand(seed); }
inline int PlatformRand() { return std::rand(); }
#else
#include <cstdint>
extern "C" {
std::int16_t GetAsyncKeyState(int virtualKey);
int MessageBeep(unsigned type);
int DisableThreadLibraryCalls(void* module);
// The Windows runtime's generator, its state kept per thread as there.
void PlatformSrand(unsigned seed);
int PlatformRand();
}
#endif

namespace plugin {

constexpr int kAltVirtualKey = 0x12;

}  // namespace plugin
