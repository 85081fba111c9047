#include <gtest/gtest.h>

#include "globals_view.h"
#include "host/stand_in_host.h"
#include "record_bytes.h"
#include "tests/host/faults.h"

namespace {

using standin::Filter;

class EntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(standin::LoadModule(standin::DefaultModulePath(), module), "");
    host = standin::CreateHost(module, standin::MakeDocument(64, 32, 1, 8, 1));
    standin::HostSettings(host).tickCount = 4242;
  }
  void TearDown() override {
    standin::DestroyHost(host);
    standin::UnloadModule(module);
  }
  void ExpectCleanHost() {
    EXPECT_TRUE(standin::HostLog(host).errors.empty()) << standin::HostLog(host).errors.front();
    EXPECT_TRUE(standin::RecordPatternIntact(host));
    EXPECT_TRUE(standin::GuardsIntact(host));
  }
  standin::Module module;
  standin::Host* host = nullptr;
};

constexpr std::size_t kBufferReserveOffset = 60;

struct FirstCall {
  std::int16_t selector;
  std::int16_t result;
};

class FirstCallTest : public EntryTest, public ::testing::WithParamInterface<std::tuple<Filter, FirstCall>> {};

TEST_P(FirstCallTest, CreatesAndInitialisesTheGlobals) {
  const auto [filter, call] = GetParam();
  EXPECT_EQ(standin::GlobalsBlock(host), nullptr);
  EXPECT_EQ(standin::CallSelector(host, filter, call.selector), call.result);
  ASSERT_NE(standin::GlobalsBlock(host), nullptr);
  const GlobalsNow globals = ReadGlobalsBlock(standin::GlobalsBlock(host));
  EXPECT_EQ(standin::HostLog(host).newHandleCalls, 1);
  EXPECT_EQ(globals.randomTableBuffer, 0u);
  EXPECT_EQ(globals.colorTableBuffer, 0u);
  EXPECT_EQ(globals.noiseFieldBuffer, 0u);
  EXPECT_EQ(globals.seed, 4242u);
  EXPECT_EQ(globals.hostRecord, standin::RecordBytes(host));
  EXPECT_EQ(globals.result, call.result);
  ExpectCleanHost();
}

INSTANTIATE_TEST_SUITE_P(AnySelector, FirstCallTest,
                         ::testing::Combine(::testing::Values(Filter::plain, Filter::difference),
                                            ::testing::Values(FirstCall{0, 0}, FirstCall{1, 0}, FirstCall{2, 0},
                                                              FirstCall{-1, standin::kResultBadSelector},
                                                              FirstCall{6, standin::kResultBadSelector},
                                                              FirstCall{-32768, standin::kResultBadSelector},
                                                              FirstCall{32767, standin::kResultBadSelector})));

TEST_F(EntryTest, SelectorsOutsideTheRangeAnswerBadSelectorAndChangeNothing) {
  for (std::int16_t selector : {-1, 6, 7, 255, 256, -32768, 32767}) {
    EXPECT_EQ(standin::CallSelector(host, Filter::plain, selector), standin::kResultBadSelector) << selector;
    EXPECT_EQ(standin::CallSelector(host, Filter::difference, selector), standin::kResultBadSelector) << selector;
  }
  EXPECT_EQ(ReadInt32(standin::RecordBytes(host), kBufferReserveOffset), 0);
  EXPECT_EQ(standin::HostLog(host).buffers.size(), 0u);
  ExpectCleanHost();
}

TEST_F(EntryTest, SelectorsZeroAndOneDoNothing) {
  for (std::int16_t selector : {0, 1}) {
    EXPECT_EQ(standin::CallSelector(host, Filter::plain, selector), 0);
    EXPECT_EQ(standin::CallSelector(host, Filter::difference, selector), 0);
  }
  EXPECT_EQ(ReadInt32(standin::RecordBytes(host), kBufferReserveOffset), 0);
  EXPECT_EQ(standin::HostLog(host).newHandleCalls, 1);
  EXPECT_EQ(standin::HostLog(host).tickCountCalls, 1);
  EXPECT_TRUE(standin::HostLog(host).buffers.empty());
  EXPECT_EQ(standin::HostLog(host).writeCallbacks, 0);
  ExpectCleanHost();
}

TEST_F(EntryTest, PrepareReservesBufferSpace) {
  for (Filter filter : {Filter::plain, Filter::difference}) {
    EXPECT_EQ(standin::CallSelector(host, filter, standin::kPrepare), 0);
    EXPECT_EQ(ReadInt32(standin::RecordBytes(host), kBufferReserveOffset), 1024);
  }
  ExpectCleanHost();
}

TEST_F(EntryTest, GlobalsPersistAcrossCallsAndKeepTheirSeed) {
  standin::CallSelector(host, Filter::plain, 0);
  const void* block = standin::GlobalsBlock(host);
  standin::CallSelector(host, Filter::difference, 1);
  standin::CallSelector(host, Filter::plain, standin::kPrepare);
  EXPECT_EQ(standin::GlobalsBlock(host), block);
  EXPECT_EQ(standin::HostLog(host).newHandleCalls, 1);
  EXPECT_EQ(ReadGlobalsBlock(block).seed, 4242u);
}

TEST_F(EntryTest, FailedCreationAnswersNoGlobalsAndIsRetried) {
  standin::HostSettings(host).failService = standin::Failing({.newHandleFails = true});
  for (std::int16_t selector : {2, 0, 9}) {
    EXPECT_EQ(standin::CallSelector(host, Filter::plain, selector), standin::kResultOutOfMemory);
    EXPECT_EQ(standin::GlobalsBlock(host), nullptr);
  }
  EXPECT_EQ(standin::HostLog(host).newHandleCalls, 3);
  EXPECT_EQ(standin::HostLog(host).tickCountCalls, 0);
  EXPECT_EQ(ReadInt32(standin::RecordBytes(host), kBufferReserveOffset), 0);

  standin::HostSettings(host).failService = nullptr;
  EXPECT_EQ(standin::CallSelector(host, Filter::difference, standin::kPrepare), 0);
  EXPECT_NE(standin::GlobalsBlock(host), nullptr);
  EXPECT_EQ(standin::HostLog(host).newHandleCalls, 4);
  EXPECT_EQ(ReadInt32(standin::RecordBytes(host), kBufferReserveOffset), 1024);
  ExpectCleanHost();
}

TEST_F(EntryTest, NarrowSelectorsIgnoreTheUpperBits) {
  // The host passes garbage above the 16-bit selector by default; without it the
  // answers are the same.
  for (bool garbage : {true, false}) {
    standin::HostSettings(host).garbageUpperBits = garbage;
    EXPECT_EQ(standin::CallSelector(host, Filter::plain, 1), 0);
    EXPECT_EQ(standin::CallSelector(host, Filter::plain, -1), -30100);
    EXPECT_EQ(standin::CallSelector(host, Filter::plain, standin::kPrepare), 0);
  }
}

}  // namespace
