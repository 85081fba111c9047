/*
 * Passes each library call on to callbacks that the host supplies, handing each callback its
 * table's own context first. Buffer calls go straight through the table they are given. NewHandle
 * and TickCount instead use one process-wide set of hooks, so they depend on KstRegisterHost
 * having run. The descriptor functions open a stream, run the module's callback on it and close it
 * again.
 */
#include "standins/kstlink/kstlink.h"

namespace {
KstHostHooks registeredHost{};
bool hostRegistered = false;
}  // namespace

void KstRegisterHost(const KstHostHooks* hooks) {
  hostRegistered = hooks != nullptr;
  // The hooks are copied, so the caller's struct need not outlive this call, though what its
  // context points at must.
  registeredHost = hooks ? *hooks : KstHostHooks{};
}

void** NewHandle(std::int32_t size) {
  // A size of 0 still reaches the host; only negative sizes are refused here.
  if (!hostRegistered || size < 0) return nullptr;
  return registeredHost.newHandle(registeredHost.context, size);
}

std::uint32_t TickCount() { return hostRegistered ? registeredHost.tickCount(registeredHost.context) : 0; }

std::int16_t HostAllocateBuffer(KstBufferServices* services, std::int32_t size, std::uint64_t* id) {
  return services->allocate(services->context, size, id);
}

void* HostLockBuffer(KstBufferServices* services, std::uint64_t id, std::int32_t moveHigh) {
  return services->lock(services->context, id, moveHigh);
}

void HostUnlockBuffer(KstBufferServices* services, std::uint64_t id) { services->unlock(services->context, id); }

void HostFreeBuffer(KstBufferServices* services, std::uint64_t id) { services->release(services->context, id); }

void UtilReadDescriptors(void* globals, KstHandleServices* services, void* scriptParams, KstDescriptorCallback callback,
                         std::int16_t* errorWord) {
  void* stream = nullptr;
  // Nothing was opened, so closeRead is skipped and the error word keeps its value.
  if (!services->openRead(services->context, scriptParams, &stream)) return;
  callback(globals, scriptParams, &stream, errorWord);
  services->closeRead(services->context, stream);
}

// An error already in the error word (a failed start) comes back unchanged:
// the seed is still recorded, but the callback cannot clear the failure.
void UtilWriteDescriptors(void* globals, KstHandleServices* services, void* scriptParams,
                          KstDescriptorCallback callback, std::int16_t* errorWord) {
  const std::int16_t earlier = *errorWord;
  void* stream = nullptr;
  services->openWrite(services->context, scriptParams, &stream);
  callback(globals, scriptParams, &stream, errorWord);
  services->closeWrite(services->context, stream);
  if (earlier != 0) *errorWord = earlier;
}
