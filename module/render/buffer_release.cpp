#include "buffer_release.h"

#include "../host/host_services.h"

void ReleaseBuffer(GlobalsHandle globals, BufferId FilterGlobals::*idField) {
  const BufferId id = Globals(globals)->*idField;
  if (id == 0) return;
  HostFreeBuffer(Record(globals)->bufferServices, id);
  Globals(globals)->*idField = 0;  // the block may have moved during the call
}
