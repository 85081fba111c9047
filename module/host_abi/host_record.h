// The host's record for a filter run, as the module sees it. The host owns it;
// the module reads the fields below and writes only bufferReserve and the tile
// request fields. Bytes the module does not use are the host's and are left
// out as opaque filler.
// The host library states the same records on its own (host/host_layout.h),
// on purpose: two independent statements of the interface's offsets check
// each other, and tests/host/record_agreement_tests.cpp holds them together
// field by field.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plugin {

struct BufferServices;  // opaque: handed on to the support library
struct HandleServices;  // opaque: handed on to the support library
struct ScriptParams;
struct HostRecord;

// Every pointer of the interface's records has a slot of 8 bytes. Where a
// pointer is narrower (the WebAssembly build), it fills the slot's low bytes
// and the named filler the rest; on 64-bit targets the filler is nothing.
#if UINTPTR_MAX > 0xFFFFFFFFu
#define PLUGIN_SLOT_REST(name)
#else
#define PLUGIN_SLOT_REST(name) std::uint8_t name[4];
#endif

// Answers narrower than a register: only the declared width is read.
using CheckAbortProc = std::uint8_t (*)();
using ReportProgressProc = void (*)(std::int32_t done, std::int32_t total);
using AdvanceTileProc = std::int16_t (*)(HostRecord* record);

struct HostRect16 {
  std::int16_t top;
  std::int16_t left;
  std::int16_t bottom;
  std::int16_t right;
};

#pragma pack(push, 4)
struct HostRecord {
  std::uint8_t hostOwned0[4];
  CheckAbortProc checkAbort;
  PLUGIN_SLOT_REST(checkAbortRest)
  ReportProgressProc reportProgress;
  PLUGIN_SLOT_REST(reportProgressRest)
  std::uint8_t hostOwned20[12];
  std::int16_t planeCount;
  HostRect16 filterArea;
  std::uint8_t hostOwned42[18];
  std::int32_t bufferReserve;
  HostRect16 inputArea;
  std::int16_t inputPlaneFirst;
  std::int16_t inputPlaneLast;
  HostRect16 outputArea;
  std::int16_t outputPlaneFirst;
  std::int16_t outputPlaneLast;
  std::uint8_t hostOwned88[12];
  void* outputPixels;
  PLUGIN_SLOT_REST(outputPixelsRest)
  std::int32_t outputRowStride;
  std::uint8_t hostOwned112[24];
  std::uint8_t backgroundColor8[4];
  std::uint8_t foregroundColor8[4];
  std::uint8_t hostOwned144[12];
  std::int16_t colorMode;
  std::uint8_t hostOwned158[66];
  BufferServices* bufferServices;
  PLUGIN_SLOT_REST(bufferServicesRest)
  std::uint8_t hostOwned232[24];
  HandleServices* handleServices;
  PLUGIN_SLOT_REST(handleServicesRest)
  std::uint8_t hostOwned264[16];
  AdvanceTileProc advanceTile;
  PLUGIN_SLOT_REST(advanceTileRest)
  std::uint8_t hostOwned288[144];
  ScriptParams* scriptParams;
  PLUGIN_SLOT_REST(scriptParamsRest)
  std::uint8_t hostOwned440[40];
  std::int32_t bitsPerSample;
};
#pragma pack(pop)

static_assert(offsetof(HostRecord, checkAbort) == 4);
static_assert(offsetof(HostRecord, reportProgress) == 12);
static_assert(offsetof(HostRecord, planeCount) == 32);
static_assert(offsetof(HostRecord, filterArea) == 34);
static_assert(offsetof(HostRecord, filterArea) + offsetof(HostRect16, left) == 36);
static_assert(offsetof(HostRecord, filterArea) + offsetof(HostRect16, bottom) == 38);
static_assert(offsetof(HostRecord, filterArea) + offsetof(HostRect16, right) == 40);
static_assert(offsetof(HostRecord, bufferReserve) == 60);
static_assert(offsetof(HostRecord, inputArea) == 64);
static_assert(offsetof(HostRecord, inputPlaneFirst) == 72);
static_assert(offsetof(HostRecord, inputPlaneLast) == 74);
static_assert(offsetof(HostRecord, outputArea) == 76);
static_assert(offsetof(HostRecord, outputPlaneFirst) == 84);
static_assert(offsetof(HostRecord, outputPlaneLast) == 86);
static_assert(offsetof(HostRecord, outputPixels) == 100);
static_assert(offsetof(HostRecord, outputRowStride) == 108);
static_assert(offsetof(HostRecord, backgroundColor8) == 136);
static_assert(offsetof(HostRecord, foregroundColor8) == 140);
static_assert(offsetof(HostRecord, colorMode) == 156);
static_assert(offsetof(HostRecord, bufferServices) == 224);
static_assert(offsetof(HostRecord, handleServices) == 256);
static_assert(offsetof(HostRecord, advanceTile) == 280);
static_assert(offsetof(HostRecord, scriptParams) == 432);
static_assert(offsetof(HostRecord, bitsPerSample) == 480);
static_assert(sizeof(HostRect16) == 8);

// Colour mode codes the module tells apart; every other code is one "other" mode.
enum class ColorMode : std::int16_t {
  rgb = 3,
  cmyk = 4,
  hsl = 5,
  hsb = 6,
  multichannel = 7,
  duotone = 8,
  lab = 9,
  lab16 = 12,
};

}  // namespace plugin
