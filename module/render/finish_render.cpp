/*
 * Ends a run by freeing whichever of the three buffers are still held, then handing the seed to
 * the host. StartRender also comes here when a step fails after the sizes are known.
 */
#include "../host/host_services.h"
#include "buffer_release.h"
#include "render.h"
#include "seed_callbacks.h"

void FinishRender(GlobalsHandle globals) {
  ReleaseBuffer(globals, &FilterGlobals::randomTableBuffer);
  ReleaseBuffer(globals, &FilterGlobals::colorTableBuffer);
  ReleaseBuffer(globals, &FilterGlobals::noiseFieldBuffer);
  const HostRecord* record = Record(globals);
  UtilWriteDescriptors(globals, record->handleServices, record->scriptParams, WriteSeedCallback,
                       &Globals(globals)->result);
}
