/*
 * Plays the host for a module: it builds the record and service tables, calls the module's entry
 * point one selector at a time and checks what the module did. CallSelector makes the host
 * `current` for its thread, fills the record, takes a snapshot and enters the module; the
 * callbacks find the host through `current`, so they depend on such a call being in progress. Each
 * callback compares the record with the snapshot first and may move the globals block last. Broken
 * rules are collected in the log and do not stop the call.
 */
#include "host/host.h"

#include <cstring>
#include <memory>

#include "host/host_hooks.h"
#include "host/host_state.h"

namespace host {

// Set by CallSelector for the length of a call and then put back to the previous value, so calls
// may nest.
thread_local Host* current = nullptr;

// Callers put these bits above a narrow value, so a module that reads more than the declared width
// gets a wrong value when the setting is on.
std::uint64_t Garbage(std::uint64_t garbage) { return current && current->settings.garbageUpperBits ? garbage : 0; }

// 0 means no failure. The services raise their counter before asking, so `call` is 1 for the first
// call.
std::int16_t InjectedFailure(const Host* host, Service service, std::int32_t call) {
  return host->settings.failService ? host->settings.failService(service, call) : 0;
}

void Error(Host* host, const std::string& what) { host->log.errors.push_back(what); }

namespace {

// The module's globals block moves to a new address; the old one becomes inaccessible.
void MoveGlobals(Host* host) {
  if (host->handleCell == nullptr || !host->settings.moveGlobals) return;
  GuardedBlock moved;
  // If there is no memory for the move, the globals stay where they are and remain usable.
  if (!GuardedAllocate(host->globals.size, moved)) return;
  std::memcpy(moved.data, host->globals.data, host->globals.size);
  GuardedSetAccessible(host->globals, false);
  // The old block stays mapped until DestroyHost, so its address is not handed out again and a
  // stale pointer into it faults.
  host->retiredGlobals.push_back(host->globals);
  host->globals = moved;
  *host->handleCell = moved.data;
}

// --- support library registration -----------------------------------------

void** NewHandleHook(void*, std::int32_t size) {
  Host* host = current;
  if (host == nullptr) return nullptr;
  ++host->log.newHandleCalls;
  // A host gives out one handle; a second request gets null, like an injected failure, but is
  // still counted.
  if (InjectedFailure(host, Service::newHandle, host->log.newHandleCalls) != 0 || host->handleCell != nullptr)
    return nullptr;
  if (!GuardedAllocate(std::size_t(size), host->globals)) return nullptr;
  std::memset(host->globals.data, kGlobalsPattern, std::size_t(size));
  host->globalsSize = size;
  // The handle is the address of a cell that holds the block's address. MoveGlobals rewrites the
  // cell, so the module's handle stays valid while the block moves.
  host->handleCell = new void*(host->globals.data);
  return host->handleCell;
}

std::uint32_t TickCountHook(void*) {
  Host* host = current;
  if (host == nullptr) return 0;
  ++host->log.tickCountCalls;
  // The value before the step is answered: starting at 100 with tickAdvances on, the calls give
  // 100, 101, 102.
  const std::uint32_t ticks = host->settings.tickCount;
  if (host->settings.tickAdvances) ++host->settings.tickCount;
  return ticks;
}

// Hosts may be made on several threads at once; the hooks find each thread's
// own host through `current`.
void RegisterOnce() {
  static const KstHostHooks hooks{nullptr, NewHandleHook, TickCountHook};
  // Initialization of a local static runs once even when threads race here, and the static hooks
  // table outlives every host.
  static const bool registered = (KstRegisterHost(&hooks), true);
  (void)registered;
}

// --- host callbacks -------------------------------------------------------

// Only module-writable bytes may differ from what the host last left.
void CheckRecord(Host* host) {
  // The comparison is byte by byte, so the host must take a new snapshot after its own writes to
  // the record or they would be blamed on the module.
  const auto* now = reinterpret_cast<const std::uint8_t*>(&host->record);
  const auto* before = reinterpret_cast<const std::uint8_t*>(&host->snapshot);
  for (std::size_t i = 0; i < sizeof(HostRecordLayout); ++i) {
    if (i >= kModuleWritableFirst && i < kModuleWritableEnd) continue;
    if (now[i] != before[i]) {
      Error(host, "host record byte " + std::to_string(i) + " changed by the module");
      // Accepting the changed record keeps one overwrite from being reported again at every later
      // callback. Only the first differing byte is named.
      host->snapshot = host->record;
      return;
    }
  }
}

void TakeSnapshot(Host* host) { host->snapshot = host->record; }

// An empty or inverted rectangle, such as top 0 and bottom 0, requests nothing.
bool RequestsTile(const HostRecordLayout& record) {
  return record.outputArea.bottom > record.outputArea.top && record.outputArea.right > record.outputArea.left;
}

std::uint64_t CheckAbort() {
  Host* host = current;
  CheckRecord(host);
  ++host->log.abortPolls;
  bool stop = InjectedFailure(host, Service::abortPoll, host->log.abortPolls) != 0;
  // The setting's function is not asked when an injected failure already stops the run.
  if (!stop && host->settings.shouldStop) stop = host->settings.shouldStop();
  // After the answer is computed the globals may move, so the module must read their address
  // through the handle again after each callback.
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
  // A wrong pointer is only logged; the work below uses the host's own record either way.
  if (record != &host->record) Error(host, "advanceTile called with another record");
  CheckRecord(host);
  ++host->log.advanceCalls;
  DeliverTile(host);
  // Taken after the delivery, so that anything it wrote to the record counts as the host's.
  TakeSnapshot(host);
  MoveGlobals(host);
  return Garbage(kGarbageAboveInt16) | 0;
}

// The host's fields, as the settings and the document say, before every call.
void FillRecord(Host* host) {
  // Running before each call lets changed settings take effect between selectors. outputArea is
  // not set here, as CallSelector reads the tile request from it afterwards.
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
  // Width 100 at 2 bytes per sample with 4 bytes of padding gives a stride of 204.
  doc.rowStride = width * BytesPerSample(bitsPerSample) + rowPadding;
  // Widening each factor first keeps the product from overflowing 32 bits.
  doc.samples.assign(std::size_t(planes) * std::size_t(height) * std::size_t(doc.rowStride), 0);
  return doc;
}

Host* CreateHost(const Module& module, Document document) {
  RegisterOnce();
  auto* host = new Host;
  host->module = module;
  host->document = std::move(document);
  // The patterns go in before any real field is set; what nobody sets keeps the pattern, and
  // RecordPatternIntact relies on that.
  std::memset(&host->record, kRecordPattern, sizeof host->record);
  std::memset(&host->params, kRecordPattern, sizeof host->params);
  std::memset(&host->readServices, kRecordPattern, sizeof host->readServices);
  std::memset(&host->writeServices, kRecordPattern, sizeof host->writeServices);
  // FillRecord does not set these two fields, so they need a real start value in place of the
  // pattern.
  host->record.bufferReserve = 0;
  host->params.recordMode = 0;
  host->readServices.nextKey = NextKey;
  host->readServices.readInteger = ReadInteger;
  host->writeServices.writeInteger = WriteInteger;
  // The host is the context that the services get back and cast to Host*.
  host->bufferServices = {host, AllocateBuffer, LockBuffer, UnlockBuffer, FreeBuffer};
  host->handleServices = {host, OpenRead, CloseRead, OpenWrite, CloseWrite};
  // The same slot is passed on each call, so a handle the module stores there is found again by
  // the next selector.
  host->globalsSlot = new void*(nullptr);
  // A block of size 0 has a data pointer that is not null, and with its pages closed nothing can
  // be read or written through it.
  GuardedAllocate(0, host->emptyTile);
  GuardedSetAccessible(host->emptyTile, false);
  Settings& s = host->settings;
  // By default the whole document is filtered. The edges are 16-bit, so this holds for sides up to
  // 32767.
  s.filterArea = {0, 0, std::int16_t(host->document.height), std::int16_t(host->document.width)};
  host->alertsAtStart = AlertsSoFar();
  return host;
}

void DestroyHost(Host* host) {
  if (host == nullptr) return;
  RetireTile(host);
  // Freed buffers have a cleared block, which GuardedRelease skips; their memory is released from
  // the spare list if it was kept there.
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
  // CallSelector writes log.buffers by index for each buffer of the host, so a cleared log needs
  // an entry for every one, freed ones included.
  for (Buffer& buffer : host->buffers) host->log.buffers.push_back(buffer.record);
}

std::int16_t CallSelector(Host* host, Filter filter, std::int16_t selector) {
  Host* outer = current;
  current = host;
  FillRecord(host);
  SetAltKeyDown(host->settings.altDown);
  // A copied tile lives within one call; the tile still requested is handed
  // over again before a continue.
  if (selector == kContinue && host->settings.delivery == TileDelivery::guardedCopy &&
      host->tile.block.data == nullptr && RequestsTile(host->record))
    DeliverTile(host);
  // This must follow the host's last write before the entry call, or CheckRecord would report the
  // host's own changes.
  TakeSnapshot(host);
  const EntryProc entry = host->module.filters[int(filter)].entry;
  // A marker that shows whether the module stored a result at all.
  std::int16_t result = kResultNotWritten;
  // The cast to 16 unsigned bits stops sign extension: -1 becomes 0xFFFF, and the bits above come
  // from Garbage alone.
  const std::uint64_t wideSelector = Garbage(kGarbageAboveInt16) | std::uint16_t(selector);
  entry(wideSelector, &host->record, host->globalsSlot, &result);
  CheckRecord(host);
  // Null is accepted too, since a module may not have made or stored a handle yet.
  if (*host->globalsSlot != nullptr && *host->globalsSlot != host->handleCell)
    Error(host, "the globals slot holds something other than the handle");
  if (result == kResultNotWritten) Error(host, "the entry point wrote no result");
  for (std::size_t i = 0; i < host->buffers.size(); ++i) {
    // The log's copy dates from allocation or the previous call; this brings in the new lock
    // counts and the freed state.
    host->log.buffers[i] = host->buffers[i].record;
    if (host->buffers[i].lockDepth != 0) Error(host, "a buffer is still locked after the call");
  }
  host->log.recordMode = host->params.recordMode;
  // A successful start gets its first tile here, ready for the continue call. After any other
  // outcome the tile is retired. Both run while `current` is still this host.
  if (selector == kStart && result == 0)
    DeliverTile(host);
  else
    RetireTile(host);
  current = outer;
  return result;
}

SelectorResults RunFilter(Host* host, Filter filter) {
  SelectorResults run;
  run.prepare = CallSelector(host, filter, kPrepare);
  if (run.prepare != 0) return run;
  run.start = CallSelector(host, filter, kStart);
  // A failed prepare or start ends the run without a finish call, but once start has succeeded,
  // finish runs even if continue failed.
  if (run.start != 0) return run;
  run.continued = true;
  run.continue_ = CallSelector(host, filter, kContinue);
  run.finished = true;
  run.finish = CallSelector(host, filter, kFinish);
  return run;
}

// Goes in call order, so an error from continue hides one from finish.
std::int16_t FirstFailure(const SelectorResults& run) {
  if (run.prepare != 0) return run.prepare;
  if (run.start != 0) return run.start;
  if (run.continue_ != 0) return run.continue_;
  return run.finish;
}

std::int32_t BuffersLockedNow(Host* host) {
  std::int32_t locked = 0;
  // Each buffer counts once, however deep its locks are nested.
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
      // A freed buffer no longer owns its block, so the verdict recorded by FreeBuffer stands in
      // for a new check.
      intact = intact && buffer.record.guardsIntact;
      continue;
    }
    GuardedSetAccessible(buffer.block, true);
    intact = intact && GuardedIntact(buffer.block);
    // Restores the state UnlockBuffer would leave; locked buffers stay open.
    if (host->settings.protectUnlockedBuffers && buffer.lockDepth == 0) GuardedSetAccessible(buffer.block, false);
  }
  // Only the present globals block is read, as the retired ones are inaccessible.
  if (host->globals.data != nullptr) intact = intact && GuardedIntact(host->globals);
  return intact;
}

bool RecordPatternIntact(Host* host) {
  // CheckRecord compares with the last snapshot, but this compares with the fill from CreateHost,
  // so a change already accepted into a snapshot still shows.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&host->record);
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

// Null until the module has asked for a handle. The address goes stale when MoveGlobals runs, so
// fetch it again after each call.
const void* GlobalsBlock(Host* host) { return host->handleCell ? *host->handleCell : nullptr; }

// Counts from the value saved by CreateHost, so alerts raised before this host existed are left
// out.
std::int32_t AlertCount(Host* host) { return AlertsSoFar() - host->alertsAtStart; }

}  // namespace host
