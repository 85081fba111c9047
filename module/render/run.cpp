// The run, top-down: start, continue, finish, then the small pieces only they use.
#include "render/run.h"

#include "host_abi/host_services.h"
#include "host_abi/platform.h"
#include "noise/noise.h"
#include "render/color_table.h"
#include "render/run_sizes.h"
#include "render/sample_scale.h"
#include "render/tile_walk.h"

namespace plugin {

namespace {

// The Alt key's state at the moment of the call, which picks the centred style.
bool IsAltKeyDown();
// Allocates the three buffers, fills the two tables and synthesises the field:
// the result code of the first step that fails, or 0.
std::int16_t MakeField(GlobalsHandle globals, const RunSizes& sizes, NoiseStyle style);
// Allocates size bytes and stores the id; the host's result code.
std::int16_t Allocate(GlobalsHandle globals, std::int64_t size, BufferId FilterGlobals::*idField);
// Synthesises the field into its buffer, then releases the random table; 0, or
// 1 when cancelled.
std::int16_t Synthesize(GlobalsHandle globals, const RunSizes& sizes, NoiseStyle style);
// Sounds the alert for a refused field.
void SoundAlert();
// Frees one of the run's host buffers if it is held, and forgets its id.
void ReleaseBuffer(GlobalsHandle globals, BufferId FilterGlobals::*idField);

}  // namespace

void StartRender(GlobalsHandle globals) {
  HostRecord* record = Record(globals);
  // A depth the module cannot write: stop before anything is drawn,
  // allocated, recorded or requested.
  if (!IsSupportedDepth(record->bitsPerSample)) {
    Globals(globals)->result = Code(Result::badDepth);
    return;
  }
  // A second start without a finish would otherwise lose the buffers it holds.
  ReleaseBuffer(globals, &FilterGlobals::colorTableBuffer);
  ReleaseBuffer(globals, &FilterGlobals::noiseFieldBuffer);

  const NoiseStyle style = IsAltKeyDown() ? NoiseStyle::centred : NoiseStyle::additive;
  Globals(globals)->seed = TickCount();
  UtilReadDescriptors(globals, record->handleServices, record->scriptParams, ReadSeedCallback,
                      &Globals(globals)->result);
  // Nothing is held yet, and a seed that could not be read is not recorded.
  if (Globals(globals)->result != Code(Result::ok)) return;

  const RunSizes sizes = ComputeRunSizes(*record);
  Globals(globals)->noiseRowStride = sizes.noiseRowStride;
  Globals(globals)->colorPlaneCount = sizes.colorPlaneCount;
  Globals(globals)->randomTableSize = sizes.randomTableSize;
  const std::int16_t result = MakeField(globals, sizes, style);
  Globals(globals)->result = result;
  if (result != Code(Result::ok)) {
    FinishRender(globals);  // releases whatever is held, records the seed
    return;
  }
  Globals(globals)->progressTotal = ProgressTotal(*record);
  Globals(globals)->progressDone = 0;
  FirstTile(globals);
}

void ContinueRender(GlobalsHandle globals, TileWriter writer) {
  if (Globals(globals)->result != Code(Result::ok)) return;
  // Without a field from a successful start there is nothing to write: end the
  // conversation rather than walk tiles that no buffer backs.
  if (Globals(globals)->noiseFieldBuffer == 0) {
    ClearTileRequest(globals);
    return;
  }
  HostRecord* record = Record(globals);
  for (;;) {
    if (record->checkAbort() != 0) {
      Globals(globals)->result = Code(Result::stopped);
      return;
    }
    writer(globals);
    Globals(globals)->progressDone = ProgressAfterTile(*record);
    record->reportProgress(Globals(globals)->progressDone, Globals(globals)->progressTotal);
    if (!NextTile(globals)) {
      ClearTileRequest(globals);
      return;
    }
    record->advanceTile(record);
    if (Globals(globals)->result != Code(Result::ok)) return;
  }
}

void FinishRender(GlobalsHandle globals) {
  ReleaseBuffer(globals, &FilterGlobals::randomTableBuffer);
  ReleaseBuffer(globals, &FilterGlobals::colorTableBuffer);
  ReleaseBuffer(globals, &FilterGlobals::noiseFieldBuffer);
  const HostRecord* record = Record(globals);
  UtilWriteDescriptors(globals, record->handleServices, record->scriptParams, WriteSeedCallback,
                       &Globals(globals)->result);
}

// The seed callbacks.

std::uint8_t WriteSeedCallback(GlobalsHandle globals, ScriptParams* params, StreamRef* stream,
                               std::int16_t* errorWord) {
  params->recordMode = kRecordModeWritten;
  const std::int16_t code =
      params->writeServices->writeInteger(*stream, kSeedKey, static_cast<std::int32_t>(Globals(globals)->seed));
  *errorWord = code;
  return code == 0;
}

std::uint8_t ReadSeedCallback(GlobalsHandle globals, ScriptParams* params, StreamRef* stream, std::int16_t* errorWord) {
  std::uint32_t key = 0;
  bool more = params->readServices->nextKey(*stream, &key, nullptr, nullptr) != 0;
  while (more) {
    if (*errorWord != 0) return false;
    if (key == kSeedKey) {
      std::int32_t value = 0;
      const std::int16_t code = params->readServices->readInteger(*stream, &value);
      *errorWord = code;
      if (code == 0 && params->replayMode != kReplayKeepFreshSeed)
        Globals(globals)->seed = static_cast<std::uint32_t>(value);
    }
    more = params->readServices->nextKey(*stream, &key, nullptr, nullptr) != 0;
  }
  return *errorWord == 0;
}

void FillRandomTable(GlobalsHandle globals, std::int64_t bufferBytes) {
  const BufferId id = Globals(globals)->randomTableBuffer;
  auto* table = static_cast<std::uint8_t*>(LockBuffer(globals, id));
  // The block may move during a host call: read it afresh after each one.
  PlatformSrand(Globals(globals)->seed);
  const std::int32_t drawn = Globals(globals)->randomTableSize;
  // The draws are made even when the lock failed, so that the generator is
  // left where synthesis expects it; there is then nothing to fill or unlock.
  for (std::int32_t i = 0; i < drawn; ++i) {
    const auto byte = static_cast<std::uint8_t>(PlatformRand() & 0xFF);
    if (table != nullptr) table[i] = byte;
  }
  if (table == nullptr) return;
  ExtendRandomTable(table, drawn, bufferBytes);
  UnlockBuffer(globals, id);
}

void ExtendRandomTable(std::uint8_t* bytes, std::int32_t filled, std::int64_t size) {
  if (filled <= 0) {
    for (std::int64_t i = 0; i < size; ++i) bytes[i] = 0;
    return;
  }
  for (std::int64_t i = filled; i < size; ++i) bytes[i] = bytes[i - filled];
}

namespace {

bool IsAltKeyDown() {
  // Only the 16-bit answer counts; its top bit says "down now".
  const auto state = static_cast<std::uint16_t>(GetAsyncKeyState(kAltVirtualKey));
  return (state & 0x8000u) != 0;
}

std::int16_t MakeField(GlobalsHandle globals, const RunSizes& sizes, NoiseStyle style) {
  // A size the host's int32 argument cannot carry fails like a refused allocation.
  if (!BufferSizesFit(sizes)) return Code(Result::outOfMemory);
  std::int16_t result = Allocate(globals, sizes.randomTableBytes, &FilterGlobals::randomTableBuffer);
  if (result != Code(Result::ok)) return result;
  FillRandomTable(globals, sizes.randomTableBytes);
  result = Allocate(globals, sizes.colorTableBytes, &FilterGlobals::colorTableBuffer);
  if (result != Code(Result::ok)) return result;
  BuildColorTable(globals);
  result = Allocate(globals, sizes.fieldBytes, &FilterGlobals::noiseFieldBuffer);
  if (result != Code(Result::ok)) return result;
  return Synthesize(globals, sizes, style);
}

std::int16_t Allocate(GlobalsHandle globals, std::int64_t size, BufferId FilterGlobals::*idField) {
  BufferId id = 0;
  const std::int16_t result = HostAllocateBuffer(Record(globals)->bufferServices, static_cast<std::int32_t>(size), &id);
  if (result == Code(Result::ok)) Globals(globals)->*idField = id;
  return result;
}

std::int16_t Synthesize(GlobalsHandle globals, const RunSizes& sizes, NoiseStyle style) {
  const BufferId fieldId = Globals(globals)->noiseFieldBuffer;
  const BufferId tableId = Globals(globals)->randomTableBuffer;
  void* field = LockBuffer(globals, fieldId);
  const auto* table = static_cast<const std::uint8_t*>(LockBuffer(globals, tableId));
  const NoiseCalls calls{Record(globals)->checkAbort, PlatformRand, SoundAlert};
  const auto styleCode = static_cast<std::int32_t>(style);
  std::int32_t answer;
  if (sizes.bytesPerSample == 4)
    answer = SynthesizeFieldFloat(static_cast<float*>(field), sizes.rows, sizes.columns, sizes.noiseRowStride, table,
                                  styleCode, calls);
  else
    answer = SynthesizeField8(static_cast<std::uint8_t*>(field), sizes.rows, sizes.columns, sizes.noiseRowStride, table,
                              styleCode, calls);
  UnlockBuffer(globals, fieldId);
  UnlockBuffer(globals, tableId);
  ReleaseBuffer(globals, &FilterGlobals::randomTableBuffer);
  return static_cast<std::int16_t>(answer);
}

void SoundAlert() { MessageBeep(0); }

void ReleaseBuffer(GlobalsHandle globals, BufferId FilterGlobals::*idField) {
  const BufferId id = Globals(globals)->*idField;
  if (id == 0) return;
  HostFreeBuffer(Record(globals)->bufferServices, id);
  Globals(globals)->*idField = 0;  // the block may have moved during the call
}

}  // namespace

}  // namespace plugin
