// The host's own state and what its parts share: the buffer
// services, the script streams, the tile delivery and the host itself
// (host.cpp). Users of the host see host.h only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/guarded_memory.h"
#include "host/host.h"
#include "host/host_layout.h"
#include "standins/kstlink/kstlink.h"

namespace host {

// What the host puts above a narrow answer or argument when asked to.
inline constexpr std::uint64_t kGarbageAboveBool = 0xA5A5A5A5A5A5A500ull;
inline constexpr std::uint64_t kGarbageAboveInt16 = 0x7E7E7E7E7E7E0000ull;
inline constexpr std::uint8_t kRecordPattern = 0xE7;
inline constexpr std::uint8_t kGlobalsPattern = 0xCB;
inline constexpr std::uint8_t kTilePadding = 0x3C;
inline constexpr std::int16_t kResultNotWritten = 0x7777;

struct Buffer {
  BufferRecord record;
  GuardedBlock block;
  std::int32_t lockDepth = 0;
};

struct ReadStream {
  std::size_t next = 0;     // index of the next item to hand out
  std::size_t current = 0;  // index of the key handed out last
};

struct CopiedTile {
  GuardedBlock block;
  std::uint8_t* target = nullptr;  // where it came from in the document
  std::int32_t targetStride = 0;
  std::int32_t rowBytes = 0;
  std::int32_t rows = 0;
  std::int32_t stride = 0;
};

struct Host {
  Module module;
  Document document;
  Settings settings;
  Log log;

  alignas(16) HostRecordLayout record;
  HostRecordLayout snapshot;  // the record as the host last left it
  ScriptParamsLayout params;
  ReadServicesLayout readServices;
  WriteServicesLayout writeServices;
  KstBufferServices bufferServices;
  KstHandleServices handleServices;

  void** globalsSlot = nullptr;  // the module's 8-byte slot
  void** handleCell = nullptr;   // what the handle points at
  GuardedBlock globals;
  std::vector<GuardedBlock> retiredGlobals;  // moved-from blocks, kept inaccessible
  std::int32_t globalsSize = 0;

  std::vector<Buffer> buffers;
  std::vector<GuardedBlock> spareBlocks;  // freed buffers kept for reuse, as an editor's cache would
  std::int64_t allocatedBytes = 0;
  std::int32_t allocations = 0;
  std::int32_t integersRead = 0, integersWritten = 0;  // readInteger and writeInteger calls

  CopiedTile tile;
  GuardedBlock emptyTile;
  std::int32_t alertsAtStart = 0;
};

// The host whose call is in progress on this thread: the module's callbacks
// carry no context of their own.
extern thread_local Host* current;

// The bits above a narrow answer: garbage, or 0 when the settings ask for none.
std::uint64_t Garbage(std::uint64_t garbage);

// What the test's failService answers for this call of a service: 0 serves it.
std::int16_t InjectedFailure(const Host* host, Service service, std::int32_t call);
inline std::int32_t BytesPerSample(std::int32_t bitsPerSample) { return bitsPerSample >= 8 ? bitsPerSample / 8 : 1; }
void Error(Host* host, const std::string& what);

// Buffer services (buffer_services.cpp), the table behind HostRecord.bufferServices.
std::int16_t AllocateBuffer(void* context, std::int32_t size, std::uint64_t* id);
void* LockBuffer(void* context, std::uint64_t id, std::int32_t moveHigh);
void UnlockBuffer(void* context, std::uint64_t id);
void FreeBuffer(void* context, std::uint64_t id);

// Script streams (script_streams.cpp): the handle services and the read and
// write services over the recorded parameters.
std::uint8_t OpenRead(void* context, void* scriptParams, void** stream);
void CloseRead(void* context, void* stream);
void OpenWrite(void* context, void* scriptParams, void** stream);
void CloseWrite(void* context, void* stream);
std::uint64_t NextKey(void* stream, std::uint32_t* key, void* unused1, void* unused2);
std::uint64_t ReadInteger(void* stream, std::int32_t* value);
std::uint64_t WriteInteger(void* stream, std::uint32_t key, std::int32_t value);

// Tile delivery (tile_delivery.cpp).
// Hands the requested tile to the module: in place or as a guarded copy.
void DeliverTile(Host* host);
// Copies a guarded tile back into the document, checking its row padding.
void RetireTile(Host* host);

}  // namespace host
