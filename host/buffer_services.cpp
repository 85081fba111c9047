// The host's buffer services: guarded blocks, locks counted and
// checked, freed blocks kept for reuse.
#include <cstring>

#include "host/host_state.h"

namespace host {

namespace {

// Freed buffers stay in the list and are skipped here, so an id that was freed counts as unknown
// to lock, unlock and free. The pointer points into host->buffers and is invalid once
// AllocateBuffer appends to it.
Buffer* FindBuffer(Host* host, std::uint64_t id) {
  for (Buffer& buffer : host->buffers)
    if (buffer.record.id == id && !buffer.record.freed) return &buffer;
  return nullptr;
}

// The id follows from the position in host->buffers: index 0 gives 0xB0F0000000000040, index 1
// gives 0xB0F0000000000080. Removing entries from that list would make ids repeat.
std::uint64_t MakeBufferId(std::int32_t index) { return 0xB0F0000000000000ull + 0x40ull * std::uint64_t(index + 1); }

// A freed block of the same size comes back with its old content and fresh guards.
bool TakeSpareBlock(Host* host, std::size_t size, GuardedBlock& block) {
  for (std::size_t i = 0; i < host->spareBlocks.size(); ++i) {
    // The size must match exactly, because the rear guard bytes begin at data + size and are not
    // written again here.
    if (host->spareBlocks[i].size != size) continue;
    block = host->spareBlocks[i];
    host->spareBlocks.erase(host->spareBlocks.begin() + std::ptrdiff_t(i));
    GuardedSetAccessible(block, true);
    return true;
  }
  return false;
}

void KeepSpareBlock(Host* host, GuardedBlock& block) {
  constexpr std::size_t kSpareBlocks = 4;
  if (host->spareBlocks.size() == kSpareBlocks) {
    GuardedRelease(host->spareBlocks.front());
    host->spareBlocks.erase(host->spareBlocks.begin());
  }
  // While a block is spare, an access through a pointer kept from before the free faults.
  GuardedSetAccessible(block, false);
  host->spareBlocks.push_back(block);
  // The list now owns the block. Without this reset DestroyHost would release it twice, once from
  // the buffer and once from the list.
  block = GuardedBlock{};
}

}  // namespace

std::int16_t AllocateBuffer(void* context, std::int32_t size, std::uint64_t* id) {
  Host* host = static_cast<Host*>(context);
  ++host->allocations;
  if (const std::int16_t failure = InjectedFailure(host, Service::allocation, host->allocations)) return failure;
  if (size < 0) {
    Error(host, "allocation of a negative size");
    return kResultOutOfMemory;
  }
  // The limit itself may be reached: with a limit of 1000 and 600 bytes held, 400 more pass and
  // 401 fail.
  if (host->allocatedBytes + size > host->settings.allocationLimit) return kResultOutOfMemory;
  Buffer buffer;
  if (!TakeSpareBlock(host, std::size_t(size), buffer.block)) {
    if (!GuardedAllocate(std::size_t(size), buffer.block)) return kResultOutOfMemory;
    if (host->settings.leftoverInNewBuffers) std::memset(buffer.block.data, 0x5D, std::size_t(size));
  }
  buffer.record.id = MakeBufferId(std::int32_t(host->buffers.size()));
  buffer.record.size = size;
  if (host->settings.protectUnlockedBuffers) GuardedSetAccessible(buffer.block, false);
  host->allocatedBytes += size;
  host->buffers.push_back(buffer);
  // Both lists grow together, as CallSelector copies the records into the log by index.
  host->log.buffers.push_back(buffer.record);
  *id = buffer.record.id;
  return 0;
}

void* LockBuffer(void* context, std::uint64_t id, std::int32_t) {
  Host* host = static_cast<Host*>(context);
  Buffer* buffer = FindBuffer(host, id);
  if (buffer == nullptr) {
    ++host->log.lockErrors;
    Error(host, "lock of an unknown buffer");
    return nullptr;
  }
  if (buffer->lockDepth > 0) {
    ++host->log.lockErrors;
    Error(host, "nested lock");
  }
  // A nested lock is logged yet still succeeds. Protection changes only when the depth leaves 0,
  // and UnlockBuffer closes the pages when it is back at 0.
  if (buffer->lockDepth++ == 0 && host->settings.protectUnlockedBuffers) GuardedSetAccessible(buffer->block, true);
  ++buffer->record.locks;
  return buffer->block.data;
}

void UnlockBuffer(void* context, std::uint64_t id) {
  Host* host = static_cast<Host*>(context);
  Buffer* buffer = FindBuffer(host, id);
  if (buffer == nullptr || buffer->lockDepth == 0) {
    ++host->log.lockErrors;
    Error(host, "unlock of a buffer that is not locked");
    return;
  }
  ++buffer->record.unlocks;
  if (--buffer->lockDepth == 0 && host->settings.protectUnlockedBuffers) GuardedSetAccessible(buffer->block, false);
}

void FreeBuffer(void* context, std::uint64_t id) {
  Host* host = static_cast<Host*>(context);
  Buffer* buffer = FindBuffer(host, id);
  if (buffer == nullptr) {
    Error(host, "free of an unknown buffer");
    return;
  }
  if (buffer->lockDepth != 0) {
    ++host->log.lockErrors;
    Error(host, "free of a locked buffer");
  }
  // An unlocked buffer may be inaccessible, and the guard check has to read its pages.
  GuardedSetAccessible(buffer->block, true);
  buffer->record.guardsIntact = GuardedIntact(buffer->block);
  if (!buffer->record.guardsIntact) Error(host, "guard bytes of a buffer were overwritten");
  buffer->record.freed = true;
  host->allocatedBytes -= buffer->record.size;
  // Damaged guards would later be blamed on the block's next owner, so only intact blocks become
  // spare.
  if (buffer->record.guardsIntact)
    KeepSpareBlock(host, buffer->block);
  else
    GuardedRelease(buffer->block);
  host->log.freedIds.push_back(id);
}

}  // namespace host
