// The records the module and the host share are written twice on purpose: the
// module's view (module/host_abi/) and the host library's (host/host_layout.h),
// each from the interface's offsets, so that a slip in one shows against the
// other. Here the two are held against each other field by field.
#include <gtest/gtest.h>

#include <cstddef>

#include "host/host_layout.h"
#include "host_abi/host_record.h"
#include "host_abi/script_params.h"

namespace {

struct FieldPair {
  const char* name;
  std::size_t moduleOffset, moduleSize;
  std::size_t hostOffset, hostSize;
};

// clang-format off
#define ORVEL_FIELD(ModuleType, HostType, field) \
  FieldPair{#field, offsetof(ModuleType, field), sizeof(ModuleType::field), offsetof(HostType, field), \
            sizeof(HostType::field)}
// clang-format on
#define HOST_RECORD_FIELD(field) ORVEL_FIELD(plugin::HostRecord, host::HostRecordLayout, field)

// Sizes of pointer fields are what is compared here.
// NOLINTBEGIN(bugprone-sizeof-expression)
const FieldPair kFields[] = {
    HOST_RECORD_FIELD(checkAbort),
    HOST_RECORD_FIELD(reportProgress),
    HOST_RECORD_FIELD(planeCount),
    HOST_RECORD_FIELD(filterArea),
    HOST_RECORD_FIELD(bufferReserve),
    HOST_RECORD_FIELD(inputArea),
    HOST_RECORD_FIELD(inputPlaneFirst),
    HOST_RECORD_FIELD(inputPlaneLast),
    HOST_RECORD_FIELD(outputArea),
    HOST_RECORD_FIELD(outputPlaneFirst),
    HOST_RECORD_FIELD(outputPlaneLast),
    HOST_RECORD_FIELD(outputPixels),
    HOST_RECORD_FIELD(outputRowStride),
    HOST_RECORD_FIELD(backgroundColor8),
    HOST_RECORD_FIELD(foregroundColor8),
    HOST_RECORD_FIELD(colorMode),
    HOST_RECORD_FIELD(bufferServices),
    HOST_RECORD_FIELD(handleServices),
    HOST_RECORD_FIELD(advanceTile),
    HOST_RECORD_FIELD(scriptParams),
    HOST_RECORD_FIELD(bitsPerSample),
    ORVEL_FIELD(plugin::HostRect16, host::AreaLayout, top),
    ORVEL_FIELD(plugin::HostRect16, host::AreaLayout, left),
    ORVEL_FIELD(plugin::HostRect16, host::AreaLayout, bottom),
    ORVEL_FIELD(plugin::HostRect16, host::AreaLayout, right),
    ORVEL_FIELD(plugin::ScriptParams, host::ScriptParamsLayout, replayMode),
    ORVEL_FIELD(plugin::ScriptParams, host::ScriptParamsLayout, recordMode),
    ORVEL_FIELD(plugin::ScriptParams, host::ScriptParamsLayout, writeServices),
    ORVEL_FIELD(plugin::ScriptParams, host::ScriptParamsLayout, readServices),
    ORVEL_FIELD(plugin::ReadServices, host::ReadServicesLayout, nextKey),
    ORVEL_FIELD(plugin::ReadServices, host::ReadServicesLayout, readInteger),
    ORVEL_FIELD(plugin::WriteServices, host::WriteServicesLayout, writeInteger),
};
// NOLINTEND(bugprone-sizeof-expression)

#undef HOST_RECORD_FIELD
#undef ORVEL_FIELD

TEST(SharedRecords, EveryFieldHasTheSameOffsetAndSizeInBothViews) {
  for (const FieldPair& f : kFields) {
    EXPECT_EQ(f.moduleOffset, f.hostOffset) << f.name;
    EXPECT_EQ(f.moduleSize, f.hostSize) << f.name;
  }
}

TEST(SharedRecords, TheModulesViewsEndWithinTheHostsRecords) {
  // The module leaves out the host's bytes past the last field it uses.
  EXPECT_LE(sizeof(plugin::HostRecord), sizeof(host::HostRecordLayout));
  EXPECT_EQ(sizeof(plugin::HostRect16), sizeof(host::AreaLayout));
  EXPECT_EQ(sizeof(plugin::ScriptParams), sizeof(host::ScriptParamsLayout));
  EXPECT_EQ(sizeof(plugin::ReadServices), sizeof(host::ReadServicesLayout));
  EXPECT_EQ(sizeof(plugin::WriteServices), sizeof(host::WriteServicesLayout));
}

}  // namespace
