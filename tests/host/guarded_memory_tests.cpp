// Guarded blocks kept after release: a later allocation of the same pages on
// the same thread takes one back, with guards fresh for its own size.
#include <gtest/gtest.h>

#include <cstring>

#include "host/guarded_memory.h"

namespace {

using host::GuardedBlock;

// Keeping is for the whole process: every test leaves it off.
struct Keeping {
  explicit Keeping(std::int32_t blocks) { host::GuardedKeepReleased(blocks); }
  ~Keeping() { host::GuardedKeepReleased(0); }
};

TEST(GuardedMemory, AReleasedBlockComesBackForTheSamePages) {
  const Keeping keeping(4);
  GuardedBlock block;
  ASSERT_TRUE(host::GuardedAllocate(5000, block));
  std::uint8_t* const pages = block.pages;
  // A write past the end spoils the guards of this use only.
  std::memset(block.data, 0x11, 5001);
  EXPECT_FALSE(host::GuardedIntact(block));
  host::GuardedRelease(block);
  EXPECT_EQ(block.mapping, nullptr);

  // Another size of the same pages: the same block, its data ending where
  // the guard page begins, with its guard bytes whole again.
  ASSERT_TRUE(host::GuardedAllocate(4999, block));
  EXPECT_EQ(block.pages, pages);
  EXPECT_EQ(block.data + ((4999 + 15) & ~15), block.pages + block.pagesSize);
  EXPECT_TRUE(host::GuardedIntact(block));
  std::memset(block.data, 0x22, block.size);  // the data pages are writable again
  EXPECT_TRUE(host::GuardedIntact(block));

  // Other pages: a new block, while the kept one waits.
  GuardedBlock larger;
  ASSERT_TRUE(host::GuardedAllocate(1 << 20, larger));
  EXPECT_NE(larger.pages, pages);
  EXPECT_TRUE(host::GuardedIntact(larger));
  host::GuardedRelease(larger);
  host::GuardedRelease(block);
}

TEST(GuardedMemory, WithoutKeepingEveryBlockIsNew) {
  GuardedBlock block;
  ASSERT_TRUE(host::GuardedAllocate(100, block));
  std::memset(block.data, 0x33, block.size);
  host::GuardedRelease(block);
  EXPECT_EQ(block.mapping, nullptr);
  // A fresh mapping has no old data: whatever its address, its pages are new.
  ASSERT_TRUE(host::GuardedAllocate(100, block));
  EXPECT_TRUE(host::GuardedIntact(block));
  EXPECT_NE(block.data[0], 0x33);
  host::GuardedRelease(block);
}

}  // namespace
