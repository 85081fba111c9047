// Guarded blocks kept after release: a later allocation of the same pages on
// the same thread takes one back, with guards fresh for its own size.
#include <gtest/gtest.h>

#include <cstring>

#include "host/guarded_memory.h"

namespace {

using standin::GuardedBlock;

// Keeping is for the whole process: every test leaves it off.
struct Keeping {
  explicit Keeping(std::int32_t blocks) { standin::GuardedKeepReleased(blocks); }
  ~Keeping() { standin::GuardedKeepReleased(0); }
};

TEST(GuardedMemory, AReleasedBlockComesBackForTheSamePages) {
  const Keeping keeping(4);
  GuardedBlock block;
  ASSERT_TRUE(standin::GuardedAllocate(5000, block));
  std::uint8_t* const pages = block.pages;
  // A write past the end spoils the guards of this use only.
  std::memset(block.data, 0x11, 5001);
  EXPECT_FALSE(standin::GuardedIntact(block));
  standin::GuardedRelease(block);
  EXPECT_EQ(block.mapping, nullptr);

  // Another size of the same pages: the same block, its data ending where
  // the guard page begins, with its guard bytes whole again.
  ASSERT_TRUE(standin::GuardedAllocate(4999, block));
  EXPECT_EQ(block.pages, pages);
  EXPECT_EQ(block.data + ((4999 + 15) & ~15), block.pages + block.pagesSize);
  EXPECT_TRUE(standin::GuardedIntact(block));
  std::memset(block.data, 0x22, block.size);  // the data pages are writable again
  EXPECT_TRUE(standin::GuardedIntact(block));

  // Other pages: a new block, while the kept one waits.
  GuardedBlock larger;
  ASSERT_TRUE(standin::GuardedAllocate(1 << 20, larger));
  EXPECT_NE(larger.pages, pages);
  EXPECT_TRUE(standin::GuardedIntact(larger));
  standin::GuardedRelease(larger);
  standin::GuardedRelease(block);
}

TEST(GuardedMemory, WithoutKeepingEveryBlockIsNew) {
  GuardedBlock block;
  ASSERT_TRUE(standin::GuardedAllocate(100, block));
  std::memset(block.data, 0x33, block.size);
  standin::GuardedRelease(block);
  EXPECT_EQ(block.mapping, nullptr);
  // A fresh mapping has no old data: whatever its address, its pages are new.
  ASSERT_TRUE(standin::GuardedAllocate(100, block));
  EXPECT_TRUE(standin::GuardedIntact(block));
  EXPECT_NE(block.data[0], 0x33);
  standin::GuardedRelease(block);
}

}  // namespace
