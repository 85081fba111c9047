/*
 * Routes both exported entry points through one selector dispatch; they differ only in the tile
 * writer passed along, which only the continue request uses. The state block lives in the host's
 * slot between calls and is created on the first call, whatever its selector. Errors travel
 * through the block's result field, copied out at the end.
 */
#include "entry/entry.h"

#include "host_abi/host_services.h"
#include "render/run.h"

namespace plugin {

void InitGlobals(GlobalsHandle globals) {
  Globals(globals)->randomTableBuffer = 0;
  Globals(globals)->colorTableBuffer = 0;
  Globals(globals)->noiseFieldBuffer = 0;
  Globals(globals)->seed = TickCount();
}

static void Dispatch(std::int16_t selector, GlobalsHandle globals, TileWriter writer) {
  switch (static_cast<Selector>(selector)) {
    case Selector::ignored0:
    case Selector::ignored1:
      break;
    case Selector::prepare:
      Record(globals)->bufferReserve = kBufferReserve;
      break;
    case Selector::start:
      StartRender(globals);
      break;
    case Selector::continue_:
      ContinueRender(globals, writer);
      break;
    case Selector::finish:
      FinishRender(globals);
      break;
    default:
      Globals(globals)->result = Code(Result::badSelector);
      break;
  }
}

static void Entry(std::int16_t selector, HostRecord* record, GlobalsHandle* slot, std::int16_t* result,
                  TileWriter writer) {
  if (*slot == nullptr) {
    *slot = reinterpret_cast<GlobalsHandle>(NewHandle(sizeof(FilterGlobals)));
    // No block exists to hold the code, so it goes straight to the caller.
    if (*slot == nullptr) {
      *result = Code(Result::outOfMemory);
      return;
    }
    InitGlobals(*slot);
  }
  GlobalsHandle globals = *slot;
  // Stored anew on each call and before Dispatch, since Record() reads it from the block.
  Globals(globals)->hostRecord = record;
  // Cleared first, so an earlier call's error is not reported again.
  Globals(globals)->result = Code(Result::ok);
  Dispatch(selector, globals, writer);
  *result = Globals(globals)->result;
}

}  // namespace plugin

void PLAIN_ORVEL_ENTRY(std::int16_t selector, plugin::HostRecord* record, plugin::GlobalsHandle* slot,
                       std::int16_t* result) {
  plugin::Entry(selector, record, slot, result, plugin::WritePlainTile);
}

void DIFFERENCE_ORVEL_ENTRY(std::int16_t selector, plugin::HostRecord* record, plugin::GlobalsHandle* slot,
                            std::int16_t* result) {
  plugin::Entry(selector, record, slot, result, plugin::WriteDifferenceTile);
}
