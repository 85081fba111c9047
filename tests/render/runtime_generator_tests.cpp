// The generator the module draws from in both builds.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

#include "host_abi/platform.h"

namespace {

// The generator behind both builds is the Windows C runtime's: the same seed
// must give the same draws whether the runtime or the stand-in answers.
std::uint32_t NextState(std::uint32_t state) { return state * 214013u + 2531011u; }

TEST(RuntimeGenerator, DrawsTheWindowsRuntimeSequence) {
  PlatformSrand(1);
  for (int expected : {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358}) EXPECT_EQ(PlatformRand(), expected);
  for (std::uint32_t seed : {0u, 1u, 7u, 0x466C5273u, 0x80000000u, 4294967295u}) {
    PlatformSrand(seed);
    std::uint32_t state = seed;
    for (int i = 0; i < 20000; ++i) {
      state = NextState(state);
      ASSERT_EQ(PlatformRand(), int((state >> 16) & 0x7FFF)) << "seed " << seed << ", draw " << i;
    }
  }
}

TEST(RuntimeGenerator, EachThreadDrawsItsOwnSequence) {
  PlatformSrand(12345);
  const int first = PlatformRand();
  int otherFirst = -1;
  std::thread other([&] {
    PlatformSrand(777);
    for (int i = 0; i < 1000; ++i) PlatformRand();
    PlatformSrand(12345);
    otherFirst = PlatformRand();
  });
  other.join();
  EXPECT_EQ(otherFirst, first);
  EXPECT_EQ(PlatformRand(), int((NextState(NextState(12345)) >> 16) & 0x7FFF)) << "untouched by the other thread";
}

}  // namespace
