// The host's plug-in support library, KSTLINK.dll, imported by name.
#pragma once

#include <cstdint>

#include "host_abi/filter_globals.h"
#include "host_abi/script_params.h"

namespace plugin {

// A parameter callback: (globals, script params, address of the stream, error word).
using DescriptorCallback = std::uint8_t (*)(GlobalsHandle globals, ScriptParams* params, StreamRef* stream,
                                            std::int16_t* errorWord);

extern "C" {
void** NewHandle(std::int32_t size);
std::uint32_t TickCount();
std::int16_t HostAllocateBuffer(BufferServices* services, std::int32_t size, BufferId* id);
void* HostLockBuffer(BufferServices* services, BufferId id, std::int32_t moveHigh);
void HostUnlockBuffer(BufferServices* services, BufferId id);
void HostFreeBuffer(BufferServices* services, BufferId id);
void UtilReadDescriptors(GlobalsHandle globals, HandleServices* services, ScriptParams* params,
                         DescriptorCallback callback, std::int16_t* errorWord);
void UtilWriteDescriptors(GlobalsHandle globals, HandleServices* services, ScriptParams* params,
                          DescriptorCallback callback, std::int16_t* errorWord);
}

// Lock and unlock with the run's buffer services.
inline void* LockBuffer(GlobalsHandle globals, BufferId id) {
  return HostLockBuffer(Record(globals)->bufferServices, id, 0);
}
inline void UnlockBuffer(GlobalsHandle globals, BufferId id) { HostUnlockBuffer(Record(globals)->bufferServices, id); }

}  // namespace plugin
