/*
 * Drives the plain and difference filters through selector calls on a test host, and checks what
 * the calls leave behind: the answer, the globals block, the host record and the host's counts of
 * its own services. Both filters share one globals block per host, made by the first call that can
 * allocate it and reused by later ones. The fixture gives each test a newly loaded module and a
 * new host, so the counts start from nothing and the expected numbers depend on the order of calls
 * within a test.
 */
#include <gtest/gtest.h>

#include "globals_view.h"
#include "host/host.h"
#include "record_bytes.h"
#include "tests/host/faults.h"

namespace {

using host::Filter;

class EntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed load ends SetUp here, and GoogleTest then skips the test body, so no selector is
    // called on a host that was never made.
    ASSERT_EQ(host::LoadModule(host::DefaultModulePath(), module).reason, "");
    host = host::CreateHost(module, host::MakeDocument(64, 32, 1, 8, 1));
    // Set before any selector call, because the globals take their seed from the tick count when
    // they are created.
    host::HostSettings(host).tickCount = 4242;
  }
  void TearDown() override {
    // The host was created from the module, so it goes first.
    host::DestroyHost(host);
    host::UnloadModule(module);
  }
  void ExpectCleanHost() {
    // The streamed front() is evaluated only when the expectation fails, which is when the list
    // has an entry.
    EXPECT_TRUE(host::HostLog(host).errors.empty()) << host::HostLog(host).errors.front();
    EXPECT_TRUE(host::RecordPatternIntact(host));
    EXPECT_TRUE(host::GuardsIntact(host));
  }
  host::Module module;
  // Sharing the namespace's name is legal: a name before :: is looked up only among namespaces and
  // types, so host::CallSelector(host, ...) finds both.
  host::Host* host = nullptr;
};

// Byte offset in the host record of a 32-bit field that reads 0 until a prepare call sets it to
// 1024.
constexpr std::size_t kBufferReserveOffset = 60;

struct FirstCall {
  std::int16_t selector;
  std::int16_t result;
};

class FirstCallTest : public EntryTest, public ::testing::WithParamInterface<std::tuple<Filter, FirstCall>> {};

TEST_P(FirstCallTest, CreatesAndInitialisesTheGlobals) {
  const auto [filter, call] = GetParam();
  EXPECT_EQ(host::GlobalsBlock(host), nullptr);
  EXPECT_EQ(host::CallSelector(host, filter, call.selector), call.result);
  // Fatal, since the block is read through this pointer next.
  ASSERT_NE(host::GlobalsBlock(host), nullptr);
  const GlobalsNow globals = ReadGlobalsBlock(host::GlobalsBlock(host));
  EXPECT_EQ(host::HostLog(host).newHandleCalls, 1);
  EXPECT_EQ(globals.randomTableBuffer, 0u);
  EXPECT_EQ(globals.colorTableBuffer, 0u);
  EXPECT_EQ(globals.noiseFieldBuffer, 0u);
  EXPECT_EQ(globals.seed, 4242u);
  EXPECT_EQ(globals.hostRecord, host::RecordBytes(host));
  // A refused selector still creates the globals, and its error code is stored there as well as
  // returned.
  EXPECT_EQ(globals.result, call.result);
  ExpectCleanHost();
}

// Two filters times seven calls make 14 cases, among them both ends of the 16-bit range.
INSTANTIATE_TEST_SUITE_P(AnySelector, FirstCallTest,
                         ::testing::Combine(::testing::Values(Filter::plain, Filter::difference),
                                            ::testing::Values(FirstCall{0, 0}, FirstCall{1, 0}, FirstCall{2, 0},
                                                              FirstCall{-1, host::kResultBadSelector},
                                                              FirstCall{6, host::kResultBadSelector},
                                                              FirstCall{-32768, host::kResultBadSelector},
                                                              FirstCall{32767, host::kResultBadSelector})));

TEST_F(EntryTest, SelectorsOutsideTheRangeAnswerBadSelectorAndChangeNothing) {
  // 256 has a zero low byte: a module that looked at that byte alone would take it for selector 0.
  for (std::int16_t selector : {-1, 6, 7, 255, 256, -32768, 32767}) {
    EXPECT_EQ(host::CallSelector(host, Filter::plain, selector), host::kResultBadSelector) << selector;
    EXPECT_EQ(host::CallSelector(host, Filter::difference, selector), host::kResultBadSelector) << selector;
  }
  EXPECT_EQ(ReadInt32(host::RecordBytes(host), kBufferReserveOffset), 0);
  EXPECT_EQ(host::HostLog(host).buffers.size(), 0u);
  ExpectCleanHost();
}

TEST_F(EntryTest, SelectorsZeroAndOneDoNothing) {
  for (std::int16_t selector : {0, 1}) {
    EXPECT_EQ(host::CallSelector(host, Filter::plain, selector), 0);
    EXPECT_EQ(host::CallSelector(host, Filter::difference, selector), 0);
  }
  EXPECT_EQ(ReadInt32(host::RecordBytes(host), kBufferReserveOffset), 0);
  // Four calls, yet one allocation and one clock reading: only the first call creates anything.
  EXPECT_EQ(host::HostLog(host).newHandleCalls, 1);
  EXPECT_EQ(host::HostLog(host).tickCountCalls, 1);
  EXPECT_TRUE(host::HostLog(host).buffers.empty());
  EXPECT_EQ(host::HostLog(host).writeCallbacks, 0);
  ExpectCleanHost();
}

TEST_F(EntryTest, PrepareReservesBufferSpace) {
  for (Filter filter : {Filter::plain, Filter::difference}) {
    EXPECT_EQ(host::CallSelector(host, filter, host::kPrepare), 0);
    EXPECT_EQ(ReadInt32(host::RecordBytes(host), kBufferReserveOffset), 1024);
  }
  ExpectCleanHost();
}

TEST_F(EntryTest, GlobalsPersistAcrossCallsAndKeepTheirSeed) {
  host::CallSelector(host, Filter::plain, 0);
  const void* block = host::GlobalsBlock(host);
  host::CallSelector(host, Filter::difference, 1);
  host::CallSelector(host, Filter::plain, host::kPrepare);
  EXPECT_EQ(host::GlobalsBlock(host), block);
  EXPECT_EQ(host::HostLog(host).newHandleCalls, 1);
  EXPECT_EQ(ReadGlobalsBlock(block).seed, 4242u);
}

TEST_F(EntryTest, FailedCreationAnswersNoGlobalsAndIsRetried) {
  // Failing copies the faults into its closure, so the temporary may end with this statement.
  host::HostSettings(host).failService = host::Failing({.newHandleFails = true});
  // Selector 9 is out of range but also answers out of memory: the globals are needed before the
  // selector is judged.
  for (std::int16_t selector : {2, 0, 9}) {
    EXPECT_EQ(host::CallSelector(host, Filter::plain, selector), host::kResultOutOfMemory);
    EXPECT_EQ(host::GlobalsBlock(host), nullptr);
  }
  EXPECT_EQ(host::HostLog(host).newHandleCalls, 3);
  // The clock is not read until the allocation has succeeded.
  EXPECT_EQ(host::HostLog(host).tickCountCalls, 0);
  EXPECT_EQ(ReadInt32(host::RecordBytes(host), kBufferReserveOffset), 0);

  host::HostSettings(host).failService = nullptr;
  EXPECT_EQ(host::CallSelector(host, Filter::difference, host::kPrepare), 0);
  EXPECT_NE(host::GlobalsBlock(host), nullptr);
  // Three failed attempts and this successful one.
  EXPECT_EQ(host::HostLog(host).newHandleCalls, 4);
  EXPECT_EQ(ReadInt32(host::RecordBytes(host), kBufferReserveOffset), 1024);
  ExpectCleanHost();
}

TEST_F(EntryTest, NarrowSelectorsIgnoreTheUpperBits) {
  // The host passes garbage above the 16-bit selector by default; without it the
  // answers are the same.
  for (bool garbage : {true, false}) {
    host::HostSettings(host).garbageUpperBits = garbage;
    EXPECT_EQ(host::CallSelector(host, Filter::plain, 1), 0);
    // As 16 bits, -1 is 0xFFFF; whatever lies above those bits must not alter the answer.
    EXPECT_EQ(host::CallSelector(host, Filter::plain, -1), -30100);
    EXPECT_EQ(host::CallSelector(host, Filter::plain, host::kPrepare), 0);
  }
}

}  // namespace
