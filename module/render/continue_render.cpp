#include "progress.h"
#include "render.h"
#include "tile_walk.h"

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
