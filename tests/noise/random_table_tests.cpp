// The random table of a start, filled through the host's buffer services.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "../host/filter_globals.h"
#include "kstlink.h"
#include "noise.h"
#include "noise_test_support.h"

namespace {

struct FakeBuffers {
  std::vector<std::uint8_t> bytes;
  std::int32_t locks = 0;
  std::int32_t unlocks = 0;
  std::uint64_t lockedId = 0;
  bool refuseLock = false;
};

void* Lock(void* context, std::uint64_t id, std::int32_t) {
  auto* buffers = static_cast<FakeBuffers*>(context);
  ++buffers->locks;
  buffers->lockedId = id;
  return buffers->refuseLock ? nullptr : buffers->bytes.data();
}
void Unlock(void* context, std::uint64_t) { ++static_cast<FakeBuffers*>(context)->unlocks; }

struct TableRun {
  FakeBuffers buffers;
  KstBufferServices services{};
  HostRecord record{};
  FilterGlobals block{};
  FilterGlobals* slot = &block;

  TableRun(std::int32_t size, std::uint32_t seed) {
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

TEST(RandomTable, FillsExactlyTheTableSizeFromTheSeed) {
  for (std::int32_t width : {1, 128, 1000}) {
    const std::int32_t size = width + 8192;
    TableRun run(size, 0xDEADBEEF);
    std::srand(1);
    BuildRandomTable(&run.slot);
    const int next = std::rand();
    EXPECT_EQ(run.buffers.locks, 1);
    EXPECT_EQ(run.buffers.unlocks, 1);
    EXPECT_EQ(run.buffers.lockedId, 0x1234u);
    std::srand(0xDEADBEEF);
    for (std::int32_t i = 0; i < size; ++i)
      ASSERT_EQ(run.buffers.bytes[std::size_t(i)], static_cast<std::uint8_t>(std::rand() & 0xFF)) << i;
    EXPECT_EQ(next, std::rand()) << "exactly N draws";
    for (std::size_t i = std::size_t(size); i < run.buffers.bytes.size(); ++i)
      ASSERT_EQ(run.buffers.bytes[i], 0xC3) << "past the table";
  }
}

TEST(RandomTable, RefusedLockStillDrawsButWritesNothing) {
  TableRun run(8200, 5);
  run.buffers.refuseLock = true;
  BuildRandomTable(&run.slot);
  const int next = std::rand();
  EXPECT_EQ(next, noise_test::DrawAfter(5, 8200));
  EXPECT_EQ(run.buffers.unlocks, 0);
}

}  // namespace
