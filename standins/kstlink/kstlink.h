// Stand-in for the host's plug-in support library KSTLINK. The buffer functions
// act through the buffer service table given as their first argument, the
// parameter functions through the handle service table given as their second;
// NewHandle and TickCount reach the host through KstRegisterHost.
#pragma once

#include <cstdint>

#ifdef _WIN32
#ifdef KSTLINK_BUILDING
#define KST_API extern "C" __declspec(dllexport)
#else
#define KST_API extern "C" __declspec(dllimport)
#endif
#else
#define KST_API extern "C" __attribute__((visibility("default")))
#endif

extern "C" {

// What HostRecord.bufferServices points at.
struct KstBufferServices {
  void* context;
  std::int16_t (*allocate)(void* context, std::int32_t size, std::uint64_t* id);
  void* (*lock)(void* context, std::uint64_t id, std::int32_t moveHigh);
  void (*unlock)(void* context, std::uint64_t id);
  void (*release)(void* context, std::uint64_t id);
};

// What HostRecord.handleServices points at: streams over recorded parameters.
// openRead answers 0 when nothing is recorded; the read callback is then not called.
struct KstHandleServices {
  void* context;
  std::uint8_t (*openRead)(void* context, void* scriptParams, void** stream);
  void (*closeRead)(void* context, void* stream);
  void (*openWrite)(void* context, void* scriptParams, void** stream);
  void (*closeWrite)(void* context, void* stream);
};

struct KstHostHooks {
  void* context;
  void** (*newHandle)(void* context, std::int32_t size);
  std::uint32_t (*tickCount)(void* context);
};

// A module's parameter callback; only the low 8 bits of its answer count.
typedef std::uint8_t (*KstDescriptorCallback)(void* globals, void* scriptParams, void** stream,
                                              std::int16_t* errorWord);

// The host registers once, before it loads a module; null unregisters.
KST_API void KstRegisterHost(const KstHostHooks* hooks);

KST_API void** NewHandle(std::int32_t size);
KST_API std::uint32_t TickCount();
KST_API std::int16_t HostAllocateBuffer(KstBufferServices* services, std::int32_t size, std::uint64_t* id);
KST_API void* HostLockBuffer(KstBufferServices* services, std::uint64_t id, std::int32_t moveHigh);
KST_API void HostUnlockBuffer(KstBufferServices* services, std::uint64_t id);
KST_API void HostFreeBuffer(KstBufferServices* services, std::uint64_t id);
KST_API void UtilReadDescriptors(void* globals, KstHandleServices* services, void* scriptParams,
                                 KstDescriptorCallback callback, std::int16_t* errorWord);
KST_API void UtilWriteDescriptors(void* globals, KstHandleServices* services, void* scriptParams,
                                  KstDescriptorCallback callback, std::int16_t* errorWord);
}
