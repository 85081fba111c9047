// The random table of a start, filled through the host's buffer services.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

#include "host_abi/platform.h"
#include "host_abi/filter_globals.h"
#include "kstlink.h"
#include "noise/noise.h"
#include "noise_test_support.h"

using namespace plugin;

namespace {

// Plays the host's buffer services with a single block of memory, handed out for whatever id is
// asked, and records the calls.
struct FakeBuffers {
  std::vector<std::uint8_t> bytes;
  std::int32_t locks = 0;
  std::int32_t unlocks = 0;
  std::uint64_t lockedId = 0;
  bool refuseLock = false;
};

// A refused lock is still counted and its id noted; only the returned pointer is null.
void* Lock(void* context, std::uint64_t id, std::int32_t) {
  auto* buffers = static_cast<FakeBuffers*>(context);
  ++buffers->locks;
  buffers->lockedId = id;
  return buffers->refuseLock ? nullptr : buffers->bytes.data();
}
void Unlock(void* context, std::uint64_t) { ++static_cast<FakeBuffers*>(context)->unlocks; }

// Wires up the records that BuildRandomTable reads: globals, host record, buffer services and the
// fake behind them. The members point at one another, so a run must stay where it was built; a
// copy would still point into the original.
struct TableRun {
  FakeBuffers buffers;
  KstBufferServices services{};
  HostRecord record{};
  FilterGlobals block{};
  FilterGlobals* slot = &block;

  TableRun(std::int32_t size, std::uint32_t seed) {
    // The 64 bytes past the table keep the 0xC3 pattern unless something writes beyond its end.
    buffers.bytes.assign(std::size_t(size) + 64, 0xC3);
    services.context = &buffers;
    services.lock = Lock;
    services.unlock = Unlock;
    record.bufferServices = reinterpret_cast<BufferServices*>(&services);
    block.hostRecord = &record;
    block.randomTableBuffer = 0x1234;
    block.randomTableSize = size;
    block.seed = seed;
  }
};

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
  // Reseeds and draws a thousand times in between; with a state shared by the threads, the last
  // expectation below would fail.
  std::thread other([&] {
    PlatformSrand(777);
    for (int i = 0; i < 1000; ++i) PlatformRand();
    PlatformSrand(12345);
    otherFirst = PlatformRand();
  });
  // Joining first makes otherFirst readable here without a race.
  other.join();
  EXPECT_EQ(otherFirst, first);
  EXPECT_EQ(PlatformRand(), int((NextState(NextState(12345)) >> 16) & 0x7FFF)) << "untouched by the other thread";
}

TEST(RandomTable, FillsExactlyTheTableSizeFromTheSeed) {
  for (std::int32_t width : {1, 128, 1000}) {
    const std::int32_t size = width + 8192;
    TableRun run(size, 0xDEADBEEF);
    // A different seed set beforehand shows that the table is drawn from the seed in the globals,
    // not from the generator's present state.
    PlatformSrand(1);
    BuildRandomTable(&run.slot);
    // Taken before the replay below seeds the generator again.
    const int next = PlatformRand();
    EXPECT_EQ(run.buffers.locks, 1);
    EXPECT_EQ(run.buffers.unlocks, 1);
    EXPECT_EQ(run.buffers.lockedId, 0x1234u);
    PlatformSrand(0xDEADBEEF);
    for (std::int32_t i = 0; i < size; ++i)
      ASSERT_EQ(run.buffers.bytes[std::size_t(i)], static_cast<std::uint8_t>(PlatformRand() & 0xFF)) << i;
    // The replay has made exactly size draws by now, so the two next values agree only if the
    // build made as many.
    EXPECT_EQ(next, PlatformRand()) << "exactly N draws";
    for (std::size_t i = std::size_t(size); i < run.buffers.bytes.size(); ++i)
      ASSERT_EQ(run.buffers.bytes[i], 0xC3) << "past the table";
  }
}

// The draws have to happen even without memory to write to, so that whatever draws next continues
// at the same place in the sequence.
TEST(RandomTable, RefusedLockStillDrawsButWritesNothing) {
  TableRun run(8200, 5);
  run.buffers.refuseLock = true;
  BuildRandomTable(&run.slot);
  const int next = PlatformRand();
  EXPECT_EQ(next, noise_test::DrawAfter(5, 8200));
  // A lock that was refused must not be released.
  EXPECT_EQ(run.buffers.unlocks, 0);
}

}  // namespace
