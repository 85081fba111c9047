/*
 * Runs the start selector: it settles the seed and the sizes, fills the two tables, synthesises
 * the noise field and requests the first tile. Each step relies on ids and sizes that earlier ones
 * stored in the globals. Once the sizes are known, a failing step leaves its code in the result
 * and goes through FinishRender, which frees what is held.
 */
#include "../host/host_services.h"
#include "../noise/noise.h"
#include "alt_key.h"
#include "buffer_release.h"
#include "color_table.h"
#include "progress.h"
#include "random_table_tail.h"
#include "render.h"
#include "run_sizes.h"
#include "sample_scale.h"
#include "seed_callbacks.h"
#include "tile_walk.h"

namespace {

// Allocates size bytes and stores the id; on failure the host's code is the result.
bool Allocate(GlobalsHandle globals, std::int64_t size, BufferId FilterGlobals::*idField) {
  BufferId id = 0;
  // The narrowing keeps the value because StartRender checks BufferSizesFit before the first
  // allocation.
  const std::int16_t code = HostAllocateBuffer(Record(globals)->bufferServices, static_cast<std::int32_t>(size), &id);
  Globals(globals)->result = code;
  if (code != 0) return false;
  // Stored only on success, so ReleaseBuffer is not handed an id from a refused allocation.
  Globals(globals)->*idField = id;
  return true;
}

// Locks the table again just for its tail, the bytes from randomTableSize up to bufferBytes. For
// an area at least 128 pixels wide the two are equal and nothing is copied.
void FillRandomTable(GlobalsHandle globals, std::int64_t bufferBytes) {
  BuildRandomTable(globals);
  const BufferId id = Globals(globals)->randomTableBuffer;
  const std::int32_t drawn = Globals(globals)->randomTableSize;
  auto* table = static_cast<std::uint8_t*>(LockBuffer(globals, id));
  ExtendRandomTable(table, drawn, bufferBytes);
  UnlockBuffer(globals, id);
}

// Returns the generator's answer as the result code. Whatever the answer, both buffers are
// unlocked and the random table is freed, so only the colour table and the field outlive this
// call.
std::int16_t Synthesize(GlobalsHandle globals, const RunSizes& sizes, NoiseStyle style) {
  const BufferId fieldId = Globals(globals)->noiseFieldBuffer;
  const BufferId tableId = Globals(globals)->randomTableBuffer;
  void* field = LockBuffer(globals, fieldId);
  const auto* table = static_cast<const std::uint8_t*>(LockBuffer(globals, tableId));
  const CheckAbortProc checkAbort = Record(globals)->checkAbort;
  const auto styleCode = static_cast<std::int32_t>(style);
  std::int32_t answer;
  // 8 and 16 bits per sample share the byte generator, although at 16 bits the stride is sized for
  // two bytes per column: 200 columns give 400.
  if (sizes.bytesPerSample == 4)
    answer = SynthesizeFieldFloat(static_cast<float*>(field), sizes.rows, sizes.columns, sizes.noiseRowStride, table,
                                  styleCode, checkAbort);
  else
    answer = SynthesizeField8(static_cast<std::uint8_t*>(field), sizes.rows, sizes.columns, sizes.noiseRowStride, table,
                              styleCode, checkAbort);
  UnlockBuffer(globals, fieldId);
  UnlockBuffer(globals, tableId);
  // This also zeroes the id, so a later FinishRender skips the table.
  ReleaseBuffer(globals, &FilterGlobals::randomTableBuffer);
  return static_cast<std::int16_t>(answer);
}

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
  // The random table is not released here because a start that allocates it also frees it before
  // returning, in Synthesize or in FinishRender.
  ReleaseBuffer(globals, &FilterGlobals::noiseFieldBuffer);

  const NoiseStyle style = IsAltKeyDown() ? NoiseStyle::centred : NoiseStyle::additive;
  // Only a default, set before the descriptors are read so that ReadSeedCallback can replace it
  // with a recorded seed.
  Globals(globals)->seed = TickCount();
  UtilReadDescriptors(globals, record->handleServices, record->scriptParams, ReadSeedCallback,
                      &Globals(globals)->result);
  // FinishRender is bypassed here because it would write the seed.
  if (Globals(globals)->result != Code(Result::ok)) return;

  const RunSizes sizes = ComputeRunSizes(*record);
  Globals(globals)->noiseRowStride = sizes.noiseRowStride;
  Globals(globals)->colorPlaneCount = sizes.colorPlaneCount;
  // FillRandomTable takes the drawn count from this field, so it must be set before the table is
  // filled.
  Globals(globals)->randomTableSize = sizes.randomTableSize;

  // A size the host's int32 argument cannot carry fails like a refused allocation.
  if (!BufferSizesFit(sizes)) {
    Globals(globals)->result = Code(Result::noGlobals);
    FinishRender(globals);
    return;
  }
  if (!Allocate(globals, sizes.randomTableBytes, &FilterGlobals::randomTableBuffer)) {
    FinishRender(globals);
    return;
  }
  FillRandomTable(globals, sizes.randomTableBytes);
  if (!Allocate(globals, sizes.colorTableBytes, &FilterGlobals::colorTableBuffer)) {
    FinishRender(globals);
    return;
  }
  BuildColorTable(globals);
  if (!Allocate(globals, sizes.fieldBytes, &FilterGlobals::noiseFieldBuffer)) {
    FinishRender(globals);
    return;
  }
  const std::int16_t answer = Synthesize(globals, sizes, style);
  Globals(globals)->result = answer;
  if (answer != Code(Result::ok)) {
    FinishRender(globals);
    return;
  }
  Globals(globals)->progressTotal = ProgressTotal(*record);
  Globals(globals)->progressDone = 0;
  // Reached only with the field complete and the result at 0, the state in which ContinueRender
  // goes on to write tiles.
  FirstTile(globals);
}
