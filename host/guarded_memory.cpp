/*
 * Maps page ranges with an inaccessible page at each end and sets the data against the rear one,
 * with guard bytes in the space that is left. GuardedAllocate computes the layout and gets its
 * pages from TakePages, which prefers a block kept by this thread over a new mapping.
 * GuardedRelease either unmaps a block or puts it in that thread's list, whose limit is one atomic
 * shared by the whole process.
 */
#include "host/guarded_memory.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace host {
namespace {

std::size_t PageSize() {
#ifdef _WIN32
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwPageSize;
#else
  return std::size_t(sysconf(_SC_PAGESIZE));
#endif
}

void* Reserve(std::size_t size) {
#ifdef _WIN32
  return VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS);
#else
  void* p = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  // mmap reports failure as MAP_FAILED, which is not null, while TakePages tests for null.
  return p == MAP_FAILED ? nullptr : p;
#endif
}

void Protect(void* p, std::size_t size, bool accessible) {
  // A cleared GuardedBlock has no pages, so changing its access does nothing.
  if (size == 0) return;
#ifdef _WIN32
  DWORD old;
  VirtualProtect(p, size, accessible ? PAGE_READWRITE : PAGE_NOACCESS, &old);
#else
  mprotect(p, size, accessible ? PROT_READ | PROT_WRITE : PROT_NONE);
#endif
}

void Unmap(GuardedBlock& block) {
#ifdef _WIN32
  VirtualFree(block.mapping, 0, MEM_RELEASE);
#else
  munmap(block.mapping, block.mappingSize);
#endif
  block = GuardedBlock{};
}

std::atomic<std::int32_t> keptBlocks{0};

// The blocks this thread released and keeps, oldest first; handed back when
// it ends.
struct KeptBlocks {
  std::vector<GuardedBlock> blocks;
  ~KeptBlocks() {
    for (GuardedBlock& block : blocks) Unmap(block);
  }
};
thread_local KeptBlocks kept;

// A kept block of these pages, or a new one, accessible; answers false when
// there is no memory.
bool TakePages(std::size_t pagesSize, GuardedBlock& block) {
  for (std::size_t i = 0; i < kept.blocks.size(); ++i) {
    // Blocks match by pages, not by data size: with 4096-byte pages, requests for 100 and 200
    // bytes both need one page and can follow each other. GuardedAllocate then sets data and size
    // anew.
    if (kept.blocks[i].pagesSize != pagesSize) continue;
    block = kept.blocks[i];
    kept.blocks.erase(kept.blocks.begin() + std::ptrdiff_t(i));
    Protect(block.pages, pagesSize, true);
    return true;
  }
  const std::size_t page = PageSize();
  // Only the middle is opened below; the first and last page keep the no-access state from
  // Reserve.
  const std::size_t mappingSize = pagesSize + 2 * page;
  auto* mapping = static_cast<std::uint8_t*>(Reserve(mappingSize));
  if (mapping == nullptr) return false;
  block.mapping = mapping;
  block.mappingSize = mappingSize;
  block.pages = mapping + page;
  block.pagesSize = pagesSize;
  Protect(block.pages, pagesSize, true);
#if !defined(_WIN32) && defined(MADV_HUGEPAGE)
  // Fewer page faults when a large buffer is first touched.
  constexpr std::size_t kHugePagesFrom = std::size_t(4) << 20;
  if (pagesSize >= kHugePagesFrom) madvise(block.pages, pagesSize, MADV_HUGEPAGE);
#endif
  PrefaultPages(block.pages, pagesSize);
  return true;
}

}  // namespace

void PrefaultPages(void* pages, std::size_t size) {
#if !defined(_WIN32) && defined(MADV_POPULATE_WRITE)
  // Each thread takes a slice of whole huge pages, of at least this much.
  constexpr std::size_t kSlice = std::size_t(16) << 20;
  constexpr std::size_t kHuge = std::size_t(2) << 20;
  constexpr std::size_t kThreads = 4;
  // 40 MiB gives two slices of work and so two threads; below 32 MiB, or when the core count is 1
  // or unknown (0), the function returns.
  const std::size_t threads = std::min({kThreads, size / kSlice, std::size_t(std::thread::hardware_concurrency())});
  if (threads < 2) return;
  auto* start = static_cast<std::uint8_t*>(pages);
  // Rounded up to whole huge pages: 50 MiB on three threads gives slices of 18, 18 and 14 MiB. The
  // lambda trims the last one.
  const std::size_t slice = (size / threads + kHuge - 1) / kHuge * kHuge;
  // A kernel without MADV_POPULATE_WRITE answers EINVAL: the pages are then
  // made at first touch, as without this.
  auto populate = [&](std::size_t i) {
    const std::size_t from = slice * i;
    if (from < size) madvise(start + from, std::min(slice, size - from), MADV_POPULATE_WRITE);
  };
  std::vector<std::thread> helpers;
  for (std::size_t i = 1; i < threads; ++i) {
    try {
      helpers.emplace_back(populate, i);
    } catch (const std::system_error&) {
      // If no thread can be started, the caller does that slice itself.
      populate(i);
    }
  }
  populate(0);
  // The helpers use this function's locals by reference, so they must end before it returns.
  for (std::thread& helper : helpers) helper.join();
#else
  (void)pages;
  (void)size;
#endif
}

bool GuardedAllocate(std::size_t size, GuardedBlock& block) {
  const std::size_t page = PageSize();
  const std::size_t rounded = (size + 15) & ~std::size_t(15);  // data stays 16-byte aligned
  // The extra 16 bytes ensure guard bytes before the data: a size of 4096 takes two 4096-byte
  // pages, and size 0 still takes one.
  const std::size_t pagesSize = (rounded + 16 + page - 1) / page * page;
  if (!TakePages(pagesSize, block)) return false;
  // On a 4096-byte page, size 100 is rounded to 112: data starts at offset 3984 and 12 guard bytes
  // follow it. A longer overrun reaches the inaccessible page.
  block.data = block.pages + pagesSize - rounded;
  block.size = size;
  std::memset(block.pages, kGuardByte, block.data - block.pages);
  std::memset(block.data + size, kGuardByte, rounded - size);
  return true;
}

// Changing the number unmaps nothing by itself; a thread trims its list at its next release, if
// the number is above 0.
void GuardedKeepReleased(std::int32_t blocks) { keptBlocks = blocks; }

void GuardedRelease(GuardedBlock& block) {
  // Released blocks are cleared, so releasing the same variable again is harmless.
  if (block.mapping == nullptr) return;
  const std::int32_t keep = keptBlocks;
  if (keep <= 0) {
    Unmap(block);
    return;
  }
  // The oldest goes first: a run of pictures of one size keeps its own.
  while (std::int32_t(kept.blocks.size()) >= keep) {
    Unmap(kept.blocks.front());
    kept.blocks.erase(kept.blocks.begin());
  }
  Protect(block.pages, block.pagesSize, false);
  kept.blocks.push_back(block);
  block = GuardedBlock{};
}

void GuardedSetAccessible(const GuardedBlock& block, bool accessible) {
  Protect(block.pages, block.pagesSize, accessible);
}

bool GuardedIntact(const GuardedBlock& block) {
  for (const std::uint8_t* p = block.pages; p < block.data; ++p)
    if (*p != kGuardByte) return false;
  for (const std::uint8_t* p = block.data + block.size; p < block.pages + block.pagesSize; ++p)
    if (*p != kGuardByte) return false;
  return true;
}

}  // namespace host
