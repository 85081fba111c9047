// The host's side of the records it shares with a filter module: the host
// record, the script parameters and their service tables, at the offsets the
// host interface fixes (4-byte packing). Functions that answer a narrower type
// than a register are declared to answer 64 bits, so that the host can fill the
// unused bits with garbage; WebAssembly checks the exact type of every call
// through a pointer, so there they answer their own width.
// The module states the same records on its own (module/host_abi/), on
// purpose: two independent statements of the offsets check each other, and
// tests/host/record_agreement_tests.cpp holds them together field by field.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host {

#ifdef __wasm__
using ByteAnswer = std::uint8_t;
using ShortAnswer = std::int16_t;
#else
using ByteAnswer = std::uint64_t;
using ShortAnswer = std::uint64_t;
#endif

// Every pointer has a slot of 8 bytes; a narrower one (WebAssembly) fills the
// slot's low bytes and the named filler the rest.
#if UINTPTR_MAX > 0xFFFFFFFFu
#define STANDIN_SLOT_REST(name)
#else
#define STANDIN_SLOT_REST(name) std::uint8_t name[4];
#endif

struct AreaLayout {
  std::int16_t top, left, bottom, right;
};

#pragma pack(push, 4)
struct HostRecordLayout {
  std::uint8_t unused0[4];
  ByteAnswer (*checkAbort)();
  STANDIN_SLOT_REST(checkAbortRest)
  void (*reportProgress)(std::int32_t done, std::int32_t total);
  STANDIN_SLOT_REST(reportProgressRest)
  std::uint8_t unused20[12];
  std::int16_t planeCount;
  AreaLayout filterArea;
  std::uint8_t unused42[18];
  std::int32_t bufferReserve;
  AreaLayout inputArea;
  std::int16_t inputPlaneFirst;
  std::int16_t inputPlaneLast;
  AreaLayout outputArea;
  std::int16_t outputPlaneFirst;
  std::int16_t outputPlaneLast;
  std::uint8_t unused88[12];
  void* outputPixels;
  STANDIN_SLOT_REST(outputPixelsRest)
  std::int32_t outputRowStride;
  std::uint8_t unused112[24];
  std::uint8_t backgroundColor8[4];
  std::uint8_t foregroundColor8[4];
  std::uint8_t unused144[12];
  std::int16_t colorMode;
  std::uint8_t unused158[66];
  void* bufferServices;
  STANDIN_SLOT_REST(bufferServicesRest)
  std::uint8_t unused232[24];
  void* handleServices;
  STANDIN_SLOT_REST(handleServicesRest)
  std::uint8_t unused264[16];
  ShortAnswer (*advanceTile)(void* record);
  STANDIN_SLOT_REST(advanceTileRest)
  std::uint8_t unused288[144];
  void* scriptParams;
  STANDIN_SLOT_REST(scriptParamsRest)
  std::uint8_t unused440[40];
  std::int32_t bitsPerSample;
  std::uint8_t unused484[28];
};

struct ScriptParamsLayout {
  std::uint8_t unused0[2];
  std::int16_t replayMode;
  std::int16_t recordMode;
  std::uint8_t unused6[10];
  void* writeServices;
  STANDIN_SLOT_REST(writeServicesRest)
  void* readServices;
  STANDIN_SLOT_REST(readServicesRest)
};
#pragma pack(pop)

struct ReadServicesLayout {
  std::uint8_t unused0[24];
  ByteAnswer (*nextKey)(void* stream, std::uint32_t* key, void* unused1, void* unused2);
  STANDIN_SLOT_REST(nextKeyRest)
  ShortAnswer (*readInteger)(void* stream, std::int32_t* value);
  STANDIN_SLOT_REST(readIntegerRest)
};

struct WriteServicesLayout {
  std::uint8_t unused0[24];
  ShortAnswer (*writeInteger)(void* stream, std::uint32_t key, std::int32_t value);
  STANDIN_SLOT_REST(writeIntegerRest)
};

static_assert(offsetof(HostRecordLayout, checkAbort) == 4);
static_assert(offsetof(HostRecordLayout, reportProgress) == 12);
static_assert(offsetof(HostRecordLayout, planeCount) == 32);
static_assert(offsetof(HostRecordLayout, filterArea) == 34);
static_assert(offsetof(HostRecordLayout, bufferReserve) == 60);
static_assert(offsetof(HostRecordLayout, inputArea) == 64);
static_assert(offsetof(HostRecordLayout, inputPlaneFirst) == 72);
static_assert(offsetof(HostRecordLayout, inputPlaneLast) == 74);
static_assert(offsetof(HostRecordLayout, outputArea) == 76);
static_assert(offsetof(HostRecordLayout, outputPlaneFirst) == 84);
static_assert(offsetof(HostRecordLayout, outputPlaneLast) == 86);
static_assert(offsetof(HostRecordLayout, outputPixels) == 100);
static_assert(offsetof(HostRecordLayout, outputRowStride) == 108);
static_assert(offsetof(HostRecordLayout, backgroundColor8) == 136);
static_assert(offsetof(HostRecordLayout, foregroundColor8) == 140);
static_assert(offsetof(HostRecordLayout, colorMode) == 156);
static_assert(offsetof(HostRecordLayout, bufferServices) == 224);
static_assert(offsetof(HostRecordLayout, handleServices) == 256);
static_assert(offsetof(HostRecordLayout, advanceTile) == 280);
static_assert(offsetof(HostRecordLayout, scriptParams) == 432);
static_assert(offsetof(HostRecordLayout, bitsPerSample) == 480);
static_assert(sizeof(HostRecordLayout) == 512);
static_assert(offsetof(ScriptParamsLayout, replayMode) == 2);
static_assert(offsetof(ScriptParamsLayout, recordMode) == 4);
static_assert(offsetof(ScriptParamsLayout, writeServices) == 16);
static_assert(offsetof(ScriptParamsLayout, readServices) == 24);
static_assert(offsetof(ReadServicesLayout, nextKey) == 24);
static_assert(offsetof(ReadServicesLayout, readInteger) == 32);
static_assert(offsetof(WriteServicesLayout, writeInteger) == 24);

// The bytes of the host record a module may write: bufferReserve and the tile request.
constexpr std::size_t kModuleWritableFirst = offsetof(HostRecordLayout, bufferReserve);
constexpr std::size_t kModuleWritableEnd = offsetof(HostRecordLayout, outputPlaneLast) + 2;

}  // namespace host
