// Memory with guards, for host buffers and the globals block: the data ends
// just before an inaccessible page, guard bytes fill the rest of its pages, and
// the data pages can be made inaccessible while a buffer is unlocked.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host {

struct GuardedBlock {
  std::uint8_t* mapping = nullptr;  // whole reservation, guard pages included
  std::size_t mappingSize = 0;
  std::uint8_t* pages = nullptr;  // the accessible pages
  std::size_t pagesSize = 0;
  std::uint8_t* data = nullptr;
  std::size_t size = 0;
};

constexpr std::uint8_t kGuardByte = 0xFB;

// Makes the pages of a large fresh mapping on several threads at once, so
// that the system's zeroing of them runs on several cores rather than at
// each first touch on one; small ones, and systems without the means, are
// left to be made at first touch.
void PrefaultPages(void* pages, std::size_t size);

bool GuardedAllocate(std::size_t size, GuardedBlock& block);
// Releasing keeps the last `blocks` blocks released on each thread, made
// inaccessible, and a later allocation of the same pages there takes one back
// with fresh guard bytes: a program that runs host after host spares the
// system the mapping, the first touch of every page and the unmapping, with
// the locking and cross-core flushes those cost. 0, the default, releases at
// once. For the whole process.
void GuardedKeepReleased(std::int32_t blocks);
void GuardedRelease(GuardedBlock& block);
void GuardedSetAccessible(const GuardedBlock& block, bool accessible);
bool GuardedIntact(const GuardedBlock& block);  // the block must be accessible

}  // namespace host
