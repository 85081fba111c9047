// The host library: loads a filter module, owns the host record, the script
// parameters, the globals slot and every buffer, and drives the module's
// selectors exactly as the host interface describes. The command, the GIMP
// plug-in, every test and benchmark use it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/document.h"
#include "host/host_interface.h"
#include "host/problem.h"

namespace host {

enum class Filter { plain = 0, difference = 1 };

// An entry point as the host calls it: the selector is passed in a full
// register so that the unused upper bits can carry garbage.
using EntryProc = void (*)(std::uint64_t selector, void* record, void** globalsSlot, std::int16_t* result);

struct FilterInfo {
  std::string name;       // "Orvel", "Difference Orvel"
  std::string category;   // "Render"
  std::string entryName;  // the export that runs it
  EntryProc entry = nullptr;
};

struct Module {
  void* library = nullptr;
  std::array<FilterInfo, 2> filters;  // indexed by Filter
};

// Loads a module file and finds both filters' entry points. On Windows they are
// read from the module's property-list resources; natively, where a module has
// no such resources, the two export names are resolved directly.
Problem LoadModule(const std::string& path, Module& module);
void UnloadModule(Module& module);
// The module files a program looks for, best first, all relative to the running
// executable so that a build tree or an installed tree works wherever it lies:
// on Windows ORVEL.7XN beside the executable; natively the installed layout
// (PREFIX/bin/orvel with PREFIX/lib/orvel/ORVEL.so), then the build tree's
// (bin/ beside lib/ORVEL.so). `depth` is how many folders below PREFIX the
// executable lies: 1 for PREFIX/bin/, 5 for a GIMP plug-in in
// PREFIX/lib/gimp/2.0/plug-ins/orvel/.
std::vector<std::string> ModuleSearchPaths(std::int32_t depth = 1);
// The first of ModuleSearchPaths(depth) that exists, or "" when none does.
std::string DefaultModulePath(std::int32_t depth = 1);

struct Rect {
  std::int16_t top = 0, left = 0, bottom = 0, right = 0;
};

// How a requested tile reaches the module.
enum class TileDelivery {
  inPlace,      // a pointer into the document, outputRowStride = the document's row stride
  guardedCopy,  // a copy in a guarded buffer with patterned row padding, copied back afterwards
};

// The services a test may make fail (tests/host/faults.h), and the seam it
// does it through: asked at each call of a service with how many calls
// there were, over the host's lifetime (1-based). 0 serves the call; any
// other answer is the failure's code (an allocation's result, readInteger's
// or writeInteger's answer); for NewHandle and the abort poll any non-zero
// answer fails the handle or stops the run.
enum class Service { allocation, newHandle, readInteger, writeInteger, abortPoll };
using FailService = std::function<std::int16_t(Service service, std::int32_t call)>;

// Recorded parameters of one scripted step.
struct RecordedParams {
  bool present = false;                                       // nothing recorded: the read callback is not called
  std::vector<std::pair<std::uint32_t, std::int32_t>> items;  // keys and integers, in order
  std::int16_t replayMode = 0;
};

struct TileRequest {
  Rect inputArea;
  std::int16_t inputPlaneFirst = 0, inputPlaneLast = 0;
  Rect outputArea;
  std::int16_t outputPlaneFirst = 0, outputPlaneLast = 0;
};

struct BufferRecord {
  std::uint64_t id = 0;
  std::int32_t size = 0;
  std::int32_t locks = 0;
  std::int32_t unlocks = 0;
  bool freed = false;
  bool guardsIntact = true;  // checked at free and at host destruction
};

// Everything the module did through the host, in order.
struct Log {
  std::vector<std::pair<std::int32_t, std::int32_t>> progress;  // (done, total) per report
  std::vector<TileRequest> delivered;                           // every tile handed over
  std::vector<std::uint64_t> freedIds;                          // in free order
  std::vector<BufferRecord> buffers;                            // in allocation order
  std::int32_t abortPolls = 0;
  std::int32_t advanceCalls = 0;
  std::int32_t newHandleCalls = 0;
  std::int32_t tickCountCalls = 0;
  std::int32_t readCallbacks = 0;
  std::int32_t writeCallbacks = 0;
  std::int32_t lockErrors = 0;      // lock of an unknown or freed id, unlock without lock, nested locks
  std::vector<std::string> errors;  // anything the module did against the interface
  RecordedParams written;           // what the module recorded at the last write
  std::int16_t recordMode = 0;      // ScriptParams.recordMode after the last call
};

struct Settings {
  Rect filterArea;
  std::uint8_t background[4] = {255, 255, 255, 255};
  std::uint8_t foreground[4] = {0, 0, 0, 0};
  bool altDown = false;
  std::uint32_t tickCount = 1;  // what TickCount answers (incremented after each call when tickAdvances)
  bool tickAdvances = true;
  RecordedParams recorded;  // offered to the module at start
  TileDelivery delivery = TileDelivery::inPlace;
  bool protectUnlockedBuffers = true;  // unlocked buffers unreadable (costly for huge buffers)
  // A new buffer holds leftover bytes, as a real allocator may hand back, so
  // that a module relying on fresh memory's zeros shows; off, it comes as the
  // system gives it, and a buffer the module overwrites is written once.
  bool leftoverInNewBuffers = true;
  // The host's checks of the module and its limit.
  std::int64_t allocationLimit = std::int64_t(1) << 34;  // larger total allocations fail with -108
  bool moveGlobals = false;                              // move the globals block at every host callback
  bool garbageUpperBits = true;                          // narrow arguments and answers carry garbage above them
  FailService failService;                               // optional, for tests
  std::function<void(std::int32_t done, std::int32_t total)> onProgress;  // optional
  std::function<bool()> shouldStop;  // optional; asked at every abort poll after failService
};

struct Host;  // one editor window: record, script params, globals slot, buffers

Host* CreateHost(const Module& module, Document document);
void DestroyHost(Host* host);

// Owners that release what they hold when they go, on every path.
struct HostDeleter {
  void operator()(Host* host) const { DestroyHost(host); }
};
using OwnedHost = std::unique_ptr<Host, HostDeleter>;
struct OwnedModule {
  Module module;
  OwnedModule() = default;
  OwnedModule(const OwnedModule&) = delete;
  OwnedModule& operator=(const OwnedModule&) = delete;
  ~OwnedModule() { UnloadModule(module); }
};

Settings& HostSettings(Host* host);
Document& HostDocument(Host* host);
const Log& HostLog(Host* host);
void ClearLog(Host* host);

// One entry call. The host fills its record from the settings and the document
// before each call, and after a start that requested a tile it delivers it.
std::int16_t CallSelector(Host* host, Filter filter, std::int16_t selector);

// What each selector of one run answered.
struct SelectorResults {
  std::int16_t prepare = 0, start = 0, continue_ = 0, finish = 0;
  bool continued = false, finished = false;
};
// A run in host order: prepare, start, then continue and finish when start succeeded.
SelectorResults RunFilter(Host* host, Filter filter);
// The run's result as a whole: the first selector's that failed, 0 when none did.
std::int16_t FirstFailure(const SelectorResults& run);

// Integrity checks, for tests: nothing locked now, every lock balanced, every
// guard intact, no host-owned byte of the record changed.
std::int32_t BuffersLockedNow(Host* host);
std::int32_t BuffersHeldNow(Host* host);  // allocated and not freed
bool GuardsIntact(Host* host);
bool RecordPatternIntact(Host* host);
// The host record's bytes, at the interface's offsets.
const std::uint8_t* RecordBytes(Host* host);
// The module's globals block as it is now (null before the first call).
const void* GlobalsBlock(Host* host);
// Alert sounds the module made (counted by the platform stand-in natively, by
// the host's own hook on Windows).
std::int32_t AlertCount(Host* host);

}  // namespace host
