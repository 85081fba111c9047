// The host's record for recorded parameters and its two service tables, as the
// module's parameter callbacks use them. Stated twice on purpose, like the
// host record (see host_record.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "host_abi/host_record.h"

namespace plugin {

// Designates the open stream; passed by value to every service function.
using StreamRef = void*;

using NextKeyProc = std::uint8_t (*)(StreamRef stream, std::uint32_t* key, void* unused1, void* unused2);
using ReadIntegerProc = std::int16_t (*)(StreamRef stream, std::int32_t* value);
using WriteIntegerProc = std::int16_t (*)(StreamRef stream, std::uint32_t key, std::int32_t value);

struct ReadServices {
  std::uint8_t hostOwned0[24];
  NextKeyProc nextKey;
  PLUGIN_SLOT_REST(nextKeyRest)
  ReadIntegerProc readInteger;
  PLUGIN_SLOT_REST(readIntegerRest)
};
static_assert(offsetof(ReadServices, nextKey) == 24);
static_assert(offsetof(ReadServices, readInteger) == 32);

struct WriteServices {
  std::uint8_t hostOwned0[24];
  WriteIntegerProc writeInteger;
  PLUGIN_SLOT_REST(writeIntegerRest)
};
static_assert(offsetof(WriteServices, writeInteger) == 24);

#pragma pack(push, 4)
struct ScriptParams {
  std::uint8_t hostOwned0[2];
  std::int16_t replayMode;
  std::int16_t recordMode;
  std::uint8_t hostOwned6[10];
  WriteServices* writeServices;
  PLUGIN_SLOT_REST(writeServicesRest)
  ReadServices* readServices;
  PLUGIN_SLOT_REST(readServicesRest)
};
#pragma pack(pop)
static_assert(offsetof(ScriptParams, replayMode) == 2);
static_assert(offsetof(ScriptParams, recordMode) == 4);
static_assert(offsetof(ScriptParams, writeServices) == 16);
static_assert(offsetof(ScriptParams, readServices) == 24);

// Four-character codes: first character in the most significant byte.
constexpr std::uint32_t FourCharCode(const char (&code)[5]) {
  return (std::uint32_t(std::uint8_t(code[0])) << 24) | (std::uint32_t(std::uint8_t(code[1])) << 16) |
         (std::uint32_t(std::uint8_t(code[2])) << 8) | std::uint32_t(std::uint8_t(code[3]));
}

// The one recorded key: the run's seed.
constexpr std::uint32_t kSeedKey = FourCharCode("FlRs");
static_assert(kSeedKey == 0x466C5273);

// Values the module puts in or compares with the record.
constexpr std::int16_t kReplayKeepFreshSeed = 1;
constexpr std::int16_t kRecordModeWritten = 2;

}  // namespace plugin
