/*
 * Plays the host's side of the filter interface for a loaded module and logs what the module does
 * with it. CreateHost fills a record with callbacks and service tables; CallSelector refreshes it,
 * calls the module's entry point and checks the outcome, and RunFilter chains the four selectors.
 * The callbacks that carry no context find their host through a thread-local pointer that is set
 * just for the length of a call. Misuse is mostly noted in the log's errors rather than stopped,
 * so a run goes on after it. Snapshots of the record must be taken after each change the host
 * makes, or that change would be blamed on the module.
 */
#include "stand_in_host.h"

#include <cstring>
#include <memory>

#include "guarded_memory.h"
#include "host_hooks.h"
#include "host_layout.h"
#include "kstlink.h"

namespace standin {

namespace {

// What the host puts above a narrow answer or argument when asked to.
constexpr std::uint64_t kGarbageAboveBool = 0xA5A5A5A5A5A5A500ull;
// The low 16 bits are zero, so OR-ing in an answer leaves it whole: -1 becomes 0x7E7E7E7E7E7EFFFF.
// A caller that reads more than the low 16 bits sees a wrong value.
constexpr std::uint64_t kGarbageAboveInt16 = 0x7E7E7E7E7E7E0000ull;
constexpr std::uint8_t kRecordPattern = 0xE7;
// Fills a new globals block, so a module that expects zeroed memory shows itself.
constexpr std::uint8_t kGlobalsPattern = 0xCB;
constexpr std::uint8_t kTilePadding = 0x3C;
// Preset before the entry point is called; finding it unchanged afterwards counts as no result
// written, so a module cannot use this value as a real result.
constexpr std::int16_t kResultNotWritten = 0x7777;

// An entry stays in the host's list after its buffer is freed, with the record marked freed. Its
// index therefore stays fixed and matches the index in the log's buffer list.
struct Buffer {
  BufferRecord record;
  GuardedBlock block;
  std::int32_t lockDepth = 0;
};

// Read position in the recorded items, one per opened stream. Before the first key both indexes
// are 0, so `next` is what tells whether a key has been handed out.
struct ReadStream {
  std::size_t next = 0;     // index of the next item to hand out
  std::size_t current = 0;  // index of the key handed out last
};

// A tile lent to the module as a copy. Null block data means that no copy is out. `target` points
// into the document's samples, so these must not be reallocated while a copy is out.
struct CopiedTile {
  GuardedBlock block;
  std::uint8_t* target = nullptr;  // where it came from in the document
  std::int32_t targetStride = 0;
  std::int32_t rowBytes = 0;
  std::int32_t rows = 0;
  std::int32_t stride = 0;
};

}  // namespace

struct Host {
  Module module;
  Document document;
  Settings settings;
  Log log;

  alignas(16) HostRecordLayout record;
  // CheckRecord compares the live record with this copy.
  HostRecordLayout snapshot;  // the record as the host last left it
  ScriptParamsLayout params;
  ReadServicesLayout readServices;
  WriteServicesLayout writeServices;
  KstBufferServices bufferServices;
  KstHandleServices handleServices;

  // The slot stays null until the module stores its handle there; the handle is the address of
  // `handleCell`, whose content changes whenever the globals block moves.
  void** globalsSlot = nullptr;  // the module's 8-byte slot
  void** handleCell = nullptr;   // what the handle points at
  GuardedBlock globals;
  std::vector<GuardedBlock> retiredGlobals;  // moved-from blocks, kept inaccessible
  std::int32_t globalsSize = 0;

  std::vector<Buffer> buffers;
  std::vector<GuardedBlock> spareBlocks;  // freed buffers kept for reuse, as an editor's cache would
  // Sum of the sizes of buffers not yet freed; spare blocks do not count towards the allocation
  // limit.
  std::int64_t allocatedBytes = 0;
  // Counts attempts, failed ones included, because fault injection picks an allocation by this
  // number.
  std::int32_t allocations = 0;

  CopiedTile tile;
  // A block of size zero, kept inaccessible. Its address is handed out when there are no pixels to
  // deliver.
  GuardedBlock emptyTile;
  std::int32_t alertsAtStart = 0;
};

namespace {

// The host whose selector call is running on this thread, null outside CallSelector.
thread_local Host* current = nullptr;

// Gives the bits to OR above a narrow answer, or 0 when the fault is off or no call is running.
std::uint64_t Garbage(std::uint64_t garbage) {
  return current && current->settings.faults.garbageUpperBits ? garbage : 0;
}

// Depths below 8 bits still take a whole byte per sample: 1 gives 1, 16 gives 2, 32 gives 4.
std::int32_t BytesPerSample(std::int32_t bitsPerSample) { return bitsPerSample >= 8 ? bitsPerSample / 8 : 1; }

void Error(Host* host, const std::string& what) { host->log.errors.push_back(what); }

// The module's globals block moves to a new address; the old one becomes inaccessible.
void MoveGlobals(Host* host) {
  // Nothing to move until the module has allocated its globals.
  if (host->handleCell == nullptr || !host->settings.faults.moveGlobals) return;
  GuardedBlock moved;
  if (!GuardedAllocate(host->globals.size, moved)) return;
  std::memcpy(moved.data, host->globals.data, host->globals.size);
  // The old block is kept rather than released, so its address cannot be reused and a pointer held
  // across a callback hits inaccessible memory. The handle itself stays valid, as only the pointer
  // in its cell changes.
  GuardedSetAccessible(host->globals, false);
  host->retiredGlobals.push_back(host->globals);
  host->globals = moved;
  *host->handleCell = moved.data;
}

// --- support library registration -----------------------------------------

void** NewHandleHook(void*, std::int32_t size) {
  Host* host = current;
  if (host == nullptr) return nullptr;
  ++host->log.newHandleCalls;
  // One globals handle per host: a second request gets null, just as an injected failure does.
  if (host->settings.faults.newHandleFails || host->handleCell != nullptr) return nullptr;
  if (!GuardedAllocate(std::size_t(size), host->globals)) return nullptr;
  std::memset(host->globals.data, kGlobalsPattern, std::size_t(size));
  host->globalsSize = size;
  host->handleCell = new void*(host->globals.data);
  return host->handleCell;
}

std::uint32_t TickCountHook(void*) {
  Host* host = current;
  if (host == nullptr) return 0;
  ++host->log.tickCountCalls;
  // The value is read before it advances, so a start of 100 answers 100, then 101.
  const std::uint32_t ticks = host->settings.tickCount;
  if (host->settings.tickAdvances) ++host->settings.tickCount;
  return ticks;
}

// Hosts may be made on several threads at once; the hooks find each thread's
// own host through `current`.
void RegisterOnce() {
  // Initialisation of function-local statics is thread-safe in C++, so registration happens once
  // even when several threads create hosts together. The hooks table is static because it has to
  // outlive this call.
  static const KstHostHooks hooks{nullptr, NewHandleHook, TickCountHook};
  static const bool registered = (KstRegisterHost(&hooks), true);
  (void)registered;
}

// --- buffer services ------------------------------------------------------

Buffer* FindBuffer(Host* host, std::uint64_t id) {
  // Freed entries are skipped, so using an id after its free is reported as an unknown buffer. The
  // returned pointer goes stale when the list next grows.
  for (Buffer& buffer : host->buffers)
    if (buffer.record.id == id && !buffer.record.freed) return &buffer;
  return nullptr;
}

// Index 0 gives 0xB0F0000000000040 and index 1 gives 0xB0F0000000000080. Ids are not reused, since
// freed entries keep their index.
std::uint64_t MakeBufferId(std::int32_t index) { return 0xB0F0000000000000ull + 0x40ull * std::uint64_t(index + 1); }

// A freed block of the same size comes back with its old content and fresh guards.
bool TakeSpareBlock(Host* host, std::size_t size, GuardedBlock& block) {
  for (std::size_t i = 0; i < host->spareBlocks.size(); ++i) {
    // Only an exact size match is taken, the longest-kept block first.
    if (host->spareBlocks[i].size != size) continue;
    block = host->spareBlocks[i];
    host->spareBlocks.erase(host->spareBlocks.begin() + std::ptrdiff_t(i));
    GuardedSetAccessible(block, true);
    return true;
  }
  return false;
}

void KeepSpareBlock(Host* host, GuardedBlock& block) {
  // At most four spares are held; a fifth pushes out the oldest, which is really released.
  constexpr std::size_t kSpareBlocks = 4;
  if (host->spareBlocks.size() == kSpareBlocks) {
    GuardedRelease(host->spareBlocks.front());
    host->spareBlocks.erase(host->spareBlocks.begin());
  }
  GuardedSetAccessible(block, false);
  host->spareBlocks.push_back(block);
  // Clears the caller's copy, so that the block has one owner and is not released twice.
  block = GuardedBlock{};
}

std::int16_t AllocateBuffer(void* context, std::int32_t size, std::uint64_t* id) {
  Host* host = static_cast<Host*>(context);
  // Counted before the fault check, so `failAllocation` is 1-based: 3 makes the third request
  // fail.
  ++host->allocations;
  const Faults& faults = host->settings.faults;
  // An injected failure fails even when asked to answer 0: a success always
  // comes with a buffer.
  if (faults.failAllocation == host->allocations)
    return faults.allocationError != 0 ? faults.allocationError : kResultOutOfMemory;
  if (size < 0) {
    Error(host, "allocation of a negative size");
    return kResultOutOfMemory;
  }
  // The sum is 64-bit and cannot overflow. Reaching the limit exactly is allowed: with a limit of
  // 100 and 60 in use, 40 fits and 41 is refused.
  if (host->allocatedBytes + size > faults.allocationLimit) return kResultOutOfMemory;
  Buffer buffer;
  // A reused block skips the fill below and shows what its last user left in it.
  if (!TakeSpareBlock(host, std::size_t(size), buffer.block)) {
    if (!GuardedAllocate(std::size_t(size), buffer.block)) return kResultOutOfMemory;
    // Leftover content, as a real allocator may hand back.
    std::memset(buffer.block.data, 0x5D, std::size_t(size));
  }
  buffer.record.id = MakeBufferId(std::int32_t(host->buffers.size()));
  buffer.record.size = size;
  // Comes after the fill, which needs access. From here the content can be reached only between
  // lock and unlock.
  if (host->settings.protectUnlockedBuffers) GuardedSetAccessible(buffer.block, false);
  host->allocatedBytes += size;
  // Both lists grow together; CallSelector later copies records across by index.
  host->buffers.push_back(buffer);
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
  // A nested lock is logged as an error but still granted, and needs its own unlock.
  if (buffer->lockDepth > 0) {
    ++host->log.lockErrors;
    Error(host, "nested lock");
  }
  // Only the outermost lock opens the block; the matching last unlock shuts it again.
  if (buffer->lockDepth++ == 0 && host->settings.protectUnlockedBuffers) GuardedSetAccessible(buffer->block, true);
  ++buffer->record.locks;
  return buffer->block.data;
}

void UnlockBuffer(void* context, std::uint64_t id) {
  Host* host = static_cast<Host*>(context);
  Buffer* buffer = FindBuffer(host, id);
  // An unmatched unlock returns before the counters change, so the depth cannot go below zero.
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
  // Freeing a locked buffer is reported, then carried out all the same.
  if (buffer->lockDepth != 0) {
    ++host->log.lockErrors;
    Error(host, "free of a locked buffer");
  }
  // The block may have been shut by its last unlock, so access is opened before the guards are
  // checked.
  GuardedSetAccessible(buffer->block, true);
  buffer->record.guardsIntact = GuardedIntact(buffer->block);
  if (!buffer->record.guardsIntact) Error(host, "guard bytes of a buffer were overwritten");
  buffer->record.freed = true;
  host->allocatedBytes -= buffer->record.size;
  // Only a block with whole guards goes back for reuse; a damaged one is released, so its damage
  // is not reported against a later buffer.
  if (buffer->record.guardsIntact)
    KeepSpareBlock(host, buffer->block);
  else
    GuardedRelease(buffer->block);
  host->log.freedIds.push_back(id);
}

// --- recorded parameters --------------------------------------------------

std::uint8_t OpenRead(void* context, void*, void** stream) {
  Host* host = static_cast<Host*>(context);
  // Without recorded parameters the answer is 0 and `*stream` is left unset. Otherwise the caller
  // gets a heap object that CloseRead deletes.
  if (!host->settings.recorded.present) return 0;
  ++host->log.readCallbacks;
  *stream = new ReadStream{};
  return 1;
}

void CloseRead(void*, void* stream) { delete static_cast<ReadStream*>(stream); }

void OpenWrite(void* context, void*, void** stream) {
  Host* host = static_cast<Host*>(context);
  ++host->log.writeCallbacks;
  // Each opening starts an empty list, dropping what an earlier write stream recorded. The stream
  // is the host itself, which is why CloseWrite has nothing to delete.
  host->log.written = RecordedParams{};
  host->log.written.present = true;
  *stream = host;
}

void CloseWrite(void*, void*) {}

std::uint64_t NextKey(void* stream, std::uint32_t* key, void*, void*) {
  auto* read = static_cast<ReadStream*>(stream);
  const auto& items = current->settings.recorded.items;
  // At the end the low byte is 0 and `*key` is untouched; the upper bits may still be set, so only
  // the low byte is the answer.
  if (read->next >= items.size()) return Garbage(kGarbageAboveBool) | 0;
  read->current = read->next++;
  *key = items[read->current].first;
  return Garbage(kGarbageAboveBool) | 1;
}

std::uint64_t ReadInteger(void* stream, std::int32_t* value) {
  auto* read = static_cast<ReadStream*>(stream);
  const Settings& settings = current->settings;
  // `current` is 0 both before the first key and on it. Without this check an early read would
  // quietly return the first item's value.
  if (read->next == 0) {
    Error(current, "readInteger before any key");
    return Garbage(kGarbageAboveInt16) | std::uint16_t(-1);
  }
  if (settings.faults.readIntegerError != 0)
    return Garbage(kGarbageAboveInt16) | std::uint16_t(settings.faults.readIntegerError);
  *value = settings.recorded.items[read->current].second;
  return Garbage(kGarbageAboveInt16) | 0;
}

std::uint64_t WriteInteger(void* stream, std::uint32_t key, std::int32_t value) {
  Host* host = static_cast<Host*>(stream);
  // An injected error leaves the item out of the written list; otherwise items are appended in
  // call order, and repeated keys are kept.
  if (host->settings.faults.writeIntegerError != 0)
    return Garbage(kGarbageAboveInt16) | std::uint16_t(host->settings.faults.writeIntegerError);
  host->log.written.items.emplace_back(key, value);
  return Garbage(kGarbageAboveInt16) | 0;
}

// --- tiles ----------------------------------------------------------------

// Copies a guarded tile back into the document, checking its row padding.
void RetireTile(Host* host) {
  CopiedTile& tile = host->tile;
  // Nothing to do when no copy is out, as with in-place delivery, so this can be called at any
  // point.
  if (tile.block.data == nullptr) return;
  for (std::int32_t y = 0; y < tile.rows; ++y) {
    const std::uint8_t* row = tile.block.data + std::size_t(y) * std::size_t(tile.stride);
    // The scan stops at a row's first damaged byte, giving at most one error per row.
    for (std::int32_t x = tile.rowBytes; x < tile.stride; ++x)
      if (row[x] != kTilePadding) {
        Error(host, "tile row padding was overwritten");
        break;
      }
    // Copies only the sample bytes, so damaged tile padding does not reach the document.
    std::memcpy(tile.target + std::size_t(y) * std::size_t(tile.targetStride), row, std::size_t(tile.rowBytes));
  }
  if (!GuardedIntact(tile.block)) Error(host, "guard bytes of a tile were overwritten");
  GuardedRelease(tile.block);
  tile = CopiedTile{};
}

void DeliverTile(Host* host) {
  // The previous tile goes back first, so that a new tile overlapping it is copied with the
  // module's changes in it.
  RetireTile(host);
  HostRecordLayout& record = host->record;
  TileRequest request;
  request.inputArea = {record.inputArea.top, record.inputArea.left, record.inputArea.bottom, record.inputArea.right};
  request.inputPlaneFirst = record.inputPlaneFirst;
  request.inputPlaneLast = record.inputPlaneLast;
  request.outputArea = {record.outputArea.top, record.outputArea.left, record.outputArea.bottom,
                        record.outputArea.right};
  request.outputPlaneFirst = record.outputPlaneFirst;
  request.outputPlaneLast = record.outputPlaneLast;
  // Logged before any check, so empty and refused requests appear in the log too.
  host->log.delivered.push_back(request);

  const Document& doc = host->document;
  const Rect& area = request.outputArea;
  const std::int32_t rows = area.bottom - area.top;
  const std::int32_t columns = area.right - area.left;
  // The default answer, left standing for an empty area, a refused request or a failed copy.
  record.outputPixels = host->emptyTile.data;
  record.outputRowStride = 0;
  if (rows <= 0 || columns <= 0) return;
  // Pixels come from the first requested plane; the last one is only logged.
  const std::int32_t plane = request.outputPlaneFirst;
  if (plane < 0 || plane >= doc.planes || area.top < 0 || area.left < 0 || area.bottom > doc.height ||
      area.right > doc.width) {
    Error(host, "tile request outside the document");
    return;
  }
  const std::int32_t bytes = BytesPerSample(doc.bitsPerSample);
  std::uint8_t* origin = host->document.Row(plane, area.top) + std::size_t(area.left) * std::size_t(bytes);
  // The module writes straight into the document here, with the document's own stride and no guard
  // or padding checks.
  if (host->settings.delivery == TileDelivery::inPlace) {
    record.outputPixels = origin;
    record.outputRowStride = doc.rowStride;
    return;
  }
  CopiedTile& tile = host->tile;
  tile.rowBytes = columns * bytes;
  // Rounds up to a multiple of 4, then adds 12: 10 bytes give a stride of 24, and 8 give 20. There
  // are thus 12 to 15 padding bytes, and the stride holds a whole number of 1-, 2- or 4-byte
  // samples.
  tile.stride = (tile.rowBytes + 3) / 4 * 4 + 12;  // a whole number of samples, with padding
  tile.rows = rows;
  tile.target = origin;
  tile.targetStride = doc.rowStride;
  if (!GuardedAllocate(std::size_t(tile.stride) * std::size_t(rows), tile.block)) {
    Error(host, "no memory for a tile copy");
    // Resetting the tile keeps RetireTile from working on a half-described copy.
    tile = CopiedTile{};
    return;
  }
  for (std::int32_t y = 0; y < rows; ++y) {
    std::uint8_t* row = tile.block.data + std::size_t(y) * std::size_t(tile.stride);
    std::memcpy(row, origin + std::size_t(y) * std::size_t(doc.rowStride), std::size_t(tile.rowBytes));
    std::memset(row + tile.rowBytes, kTilePadding, std::size_t(tile.stride - tile.rowBytes));
  }
  record.outputPixels = tile.block.data;
  record.outputRowStride = tile.stride;
}

// --- host callbacks -------------------------------------------------------

// Only module-writable bytes may differ from what the host last left.
void CheckRecord(Host* host) {
  const auto* now = reinterpret_cast<const std::uint8_t*>(&host->record);
  const auto* before = reinterpret_cast<const std::uint8_t*>(&host->snapshot);
  for (std::size_t i = 0; i < sizeof(HostRecordLayout); ++i) {
    if (i >= kModuleWritableFirst && i < kModuleWritableEnd) continue;
    if (now[i] != before[i]) {
      Error(host, "host record byte " + std::to_string(i) + " changed by the module");
      // Accepts the changed record as the new reference, so that one stray write is not reported
      // again at every later callback.
      host->snapshot = host->record;
      return;
    }
  }
}

void TakeSnapshot(Host* host) { host->snapshot = host->record; }

bool RequestsTile(const HostRecordLayout& record) {
  return record.outputArea.bottom > record.outputArea.top && record.outputArea.right > record.outputArea.left;
}

std::uint64_t CheckAbort() {
  Host* host = current;
  CheckRecord(host);
  ++host->log.abortPolls;
  // Polls are counted from 1, and the injected stop applies to that one poll alone. The
  // `shouldStop` callback is asked only if the fault has not already stopped the run.
  bool stop = host->settings.faults.stopAtAbortPoll == host->log.abortPolls;
  if (!stop && host->settings.shouldStop) stop = host->settings.shouldStop();
  // Moves the globals at each poll, so the module has to fetch its pointer again through the
  // handle afterwards.
  MoveGlobals(host);
  return Garbage(kGarbageAboveBool) | (stop ? 1 : 0);
}

void ReportProgress(std::int32_t done, std::int32_t total) {
  Host* host = current;
  CheckRecord(host);
  host->log.progress.emplace_back(done, total);
  if (host->settings.onProgress) host->settings.onProgress(done, total);
  MoveGlobals(host);
}

std::uint64_t AdvanceTile(void* record) {
  Host* host = current;
  // A wrong pointer is only reported; the host's own record is used either way.
  if (record != &host->record) Error(host, "advanceTile called with another record");
  CheckRecord(host);
  ++host->log.advanceCalls;
  DeliverTile(host);
  // Delivery has just rewritten the pixel pointer and stride, so the reference copy is renewed
  // before control returns to the module.
  TakeSnapshot(host);
  MoveGlobals(host);
  // The answer is 0 even when the request was refused; such a failure shows only in the log and in
  // the empty tile.
  return Garbage(kGarbageAboveInt16) | 0;
}

// The host's fields, as the settings and the document say, before every call.
void FillRecord(Host* host) {
  // Settings are read afresh here, so a test can change them between calls. Fields not set here,
  // such as the requested areas, keep what the module last wrote.
  HostRecordLayout& r = host->record;
  const Settings& s = host->settings;
  r.checkAbort = CheckAbort;
  r.reportProgress = ReportProgress;
  r.planeCount = std::int16_t(host->document.planes);
  r.filterArea = {s.filterArea.top, s.filterArea.left, s.filterArea.bottom, s.filterArea.right};
  std::memcpy(r.backgroundColor8, s.background, 4);
  std::memcpy(r.foregroundColor8, s.foreground, 4);
  r.colorMode = host->document.colorMode;
  r.bufferServices = &host->bufferServices;
  r.handleServices = &host->handleServices;
  r.advanceTile = AdvanceTile;
  r.scriptParams = &host->params;
  r.bitsPerSample = host->document.bitsPerSample;
  host->params.replayMode = s.recorded.replayMode;
  host->params.readServices = &host->readServices;
  host->params.writeServices = &host->writeServices;
}

}  // namespace

// --- public ---------------------------------------------------------------

Document MakeDocument(std::int32_t width, std::int32_t height, std::int32_t planes, std::int32_t bitsPerSample,
                      std::int16_t colorMode, std::int32_t rowPadding) {
  Document doc;
  doc.width = width;
  doc.height = height;
  doc.planes = planes;
  doc.bitsPerSample = bitsPerSample;
  doc.colorMode = colorMode;
  // Padding is in bytes: 5 samples of 16 bits with a padding of 6 give a stride of 16.
  doc.rowStride = width * BytesPerSample(bitsPerSample) + rowPadding;
  doc.samples.assign(std::size_t(planes) * std::size_t(height) * std::size_t(doc.rowStride), 0);
  return doc;
}

Host* CreateHost(const Module& module, Document document) {
  RegisterOnce();
  auto* host = new Host;
  host->module = module;
  host->document = std::move(document);
  // The pattern goes in first and the real fields over it, so whatever still holds the pattern was
  // not set by the host.
  std::memset(&host->record, kRecordPattern, sizeof host->record);
  std::memset(&host->params, kRecordPattern, sizeof host->params);
  std::memset(&host->readServices, kRecordPattern, sizeof host->readServices);
  std::memset(&host->writeServices, kRecordPattern, sizeof host->writeServices);
  host->record.bufferReserve = 0;
  host->params.recordMode = 0;
  host->readServices.nextKey = NextKey;
  host->readServices.readInteger = ReadInteger;
  host->writeServices.writeInteger = WriteInteger;
  host->bufferServices = {host, AllocateBuffer, LockBuffer, UnlockBuffer, FreeBuffer};
  host->handleServices = {host, OpenRead, CloseRead, OpenWrite, CloseWrite};
  host->globalsSlot = new void*(nullptr);
  GuardedAllocate(0, host->emptyTile);
  GuardedSetAccessible(host->emptyTile, false);
  Settings& s = host->settings;
  // The default area is the whole document. The sides are cast to 16 bits, so this holds for
  // documents of up to 32767 in each direction.
  s.filterArea = {0, 0, std::int16_t(host->document.height), std::int16_t(host->document.width)};
  host->alertsAtStart = AlertsSoFar();
  return host;
}

void DestroyHost(Host* host) {
  if (host == nullptr) return;
  // Must come first, as it writes into the document and the log, which are still alive here.
  RetireTile(host);
  for (Buffer& buffer : host->buffers) GuardedRelease(buffer.block);
  for (GuardedBlock& block : host->spareBlocks) GuardedRelease(block);
  GuardedRelease(host->globals);
  for (GuardedBlock& block : host->retiredGlobals) GuardedRelease(block);
  GuardedRelease(host->emptyTile);
  delete host->handleCell;
  delete host->globalsSlot;
  delete host;
}

Settings& HostSettings(Host* host) { return host->settings; }
Document& HostDocument(Host* host) { return host->document; }
const Log& HostLog(Host* host) { return host->log; }
void ClearLog(Host* host) {
  host->log = Log{};
  // CallSelector writes the log's buffer list by index, so an emptied log has to be given one
  // record per known buffer again.
  for (Buffer& buffer : host->buffers) host->log.buffers.push_back(buffer.record);
}

std::int16_t CallSelector(Host* host, Filter filter, std::int16_t selector) {
  // Saved and restored, so that a callback may run another host on the same thread without losing
  // this one.
  Host* outer = current;
  current = host;
  FillRecord(host);
  SetAltKeyDown(host->settings.altDown);
  // A copied tile lives within one call; the tile still requested is handed
  // over again before a continue.
  if (selector == kContinue && host->settings.delivery == TileDelivery::guardedCopy &&
      host->tile.block.data == nullptr && RequestsTile(host->record))
    DeliverTile(host);
  // Taken after the record is filled and any tile delivered, so that only changes made during the
  // call are held against the module.
  TakeSnapshot(host);
  const EntryProc entry = host->module.filters[int(filter)].entry;
  std::int16_t result = kResultNotWritten;
  const std::uint64_t wideSelector = Garbage(kGarbageAboveInt16) | std::uint16_t(selector);
  entry(wideSelector, &host->record, host->globalsSlot, &result);
  CheckRecord(host);
  // The slot may be empty or hold the host's handle; the block's address itself would be wrong
  // there, since it can move.
  if (*host->globalsSlot != nullptr && *host->globalsSlot != host->handleCell)
    Error(host, "the globals slot holds something other than the handle");
  if (result == kResultNotWritten) Error(host, "the entry point wrote no result");
  for (std::size_t i = 0; i < host->buffers.size(); ++i) {
    host->log.buffers[i] = host->buffers[i].record;
    if (host->buffers[i].lockDepth != 0) Error(host, "a buffer is still locked after the call");
  }
  host->log.recordMode = host->params.recordMode;
  // A successful start has left its first tile request in the record, and this serves it. After
  // any other call the copy is written back, so the document is up to date when the caller looks
  // at it.
  if (selector == kStart && result == 0)
    DeliverTile(host);
  else
    RetireTile(host);
  current = outer;
  return result;
}

RunResult RunFilter(Host* host, Filter filter) {
  RunResult run;
  run.prepare = CallSelector(host, filter, kPrepare);
  // A failed prepare or start ends the run without a finish; once continue has been called, finish
  // follows whatever continue answered.
  if (run.prepare != 0) return run;
  run.start = CallSelector(host, filter, kStart);
  if (run.start != 0) return run;
  run.continued = true;
  run.continue_ = CallSelector(host, filter, kContinue);
  run.finished = true;
  run.finish = CallSelector(host, filter, kFinish);
  return run;
}

std::int32_t BuffersLockedNow(Host* host) {
  std::int32_t locked = 0;
  // Counts buffers, not lock depth: one locked twice adds 1.
  for (const Buffer& buffer : host->buffers) locked += buffer.lockDepth != 0;
  return locked;
}

std::int32_t BuffersHeldNow(Host* host) {
  std::int32_t held = 0;
  for (const Buffer& buffer : host->buffers) held += !buffer.record.freed;
  return held;
}

bool GuardsIntact(Host* host) {
  bool intact = true;
  for (Buffer& buffer : host->buffers) {
    if (buffer.record.freed) {
      // A freed buffer's block may be gone or in use again, so the verdict stored at its free is
      // used.
      intact = intact && buffer.record.guardsIntact;
      continue;
    }
    GuardedSetAccessible(buffer.block, true);
    intact = intact && GuardedIntact(buffer.block);
    // Shuts again only what was shut before; a locked buffer stays open for its user.
    if (host->settings.protectUnlockedBuffers && buffer.lockDepth == 0) GuardedSetAccessible(buffer.block, false);
  }
  if (host->globals.data != nullptr) intact = intact && GuardedIntact(host->globals);
  return intact;
}

bool RecordPatternIntact(Host* host) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&host->record);
  // True if every byte in the range still holds the fill pattern from CreateHost.
  auto unused = [&](std::size_t first, std::size_t count) {
    for (std::size_t i = first; i < first + count; ++i)
      if (bytes[i] != kRecordPattern) return false;
    return true;
  };
  const HostRecordLayout& r = host->record;
  return unused(offsetof(HostRecordLayout, unused0), sizeof r.unused0) &&
         unused(offsetof(HostRecordLayout, unused20), sizeof r.unused20) &&
         unused(offsetof(HostRecordLayout, unused42), sizeof r.unused42) &&
         unused(offsetof(HostRecordLayout, unused88), sizeof r.unused88) &&
         unused(offsetof(HostRecordLayout, unused112), sizeof r.unused112) &&
         unused(offsetof(HostRecordLayout, unused144), sizeof r.unused144) &&
         unused(offsetof(HostRecordLayout, unused158), sizeof r.unused158) &&
         unused(offsetof(HostRecordLayout, unused232), sizeof r.unused232) &&
         unused(offsetof(HostRecordLayout, unused264), sizeof r.unused264) &&
         unused(offsetof(HostRecordLayout, unused288), sizeof r.unused288) &&
         unused(offsetof(HostRecordLayout, unused440), sizeof r.unused440) &&
         unused(offsetof(HostRecordLayout, unused484), sizeof r.unused484);
}

const std::uint8_t* RecordBytes(Host* host) { return reinterpret_cast<const std::uint8_t*>(&host->record); }

// The address is good only until the next move of the globals, so ask again after each callback or
// call.
const void* GlobalsBlock(Host* host) { return host->handleCell ? *host->handleCell : nullptr; }

// The underlying count does not start at zero for each host, so the value noted at creation is
// subtracted.
std::int32_t AlertCount(Host* host) { return AlertsSoFar() - host->alertsAtStart; }

}  // namespace standin
