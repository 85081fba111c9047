// The recorded seed through whole runs: what start takes, what finish
// records, and a recorded step replaying the same pattern byte for byte.
#include <gtest/gtest.h>

#include "run_helpers.h"

namespace render_test {
namespace {

// Follows the seed from the host's recorded parameters or tick count through start, into the
// module's globals and back out at finish. Tests set the tick count to a known value where the
// seed is drawn from it, then compare what the log says was written. The replay tests close the
// loop by feeding one host's written parameters to a second host and comparing samples.
// RecordedSeed expects exactly one written item, so it must be called only after a finish has
// recorded.
constexpr std::uint32_t kOtherKey = 0x4F746872;  // "Othr"

// What the host offers as recorded parameters, with the seed that must result. The items are key
// and value pairs in the order they are read.
struct SeedCase {
  const char* name;
  std::vector<std::pair<std::uint32_t, std::int32_t>> items;
  std::int16_t replayMode;
  std::uint32_t seed;  // the seed the run uses and records
};

class RecordedSeedTest : public ::testing::TestWithParam<SeedCase> {};

// The tick count is frozen at 5000, so a run that finds no usable recorded seed must end with
// 5000, and any other result can be traced to the items.
TEST_P(RecordedSeedTest, StartTakesAndFinishRecords) {
  const SeedCase& c = GetParam();
  ScopedHost h(host::MakeDocument(140, 130, 1, 8, 1));
  h.settings().tickCount = 5000;
  h.settings().tickAdvances = false;
  h.settings().recorded = {true, c.items, c.replayMode};
  const host::SelectorResults run = host::RunFilter(h.host, Filter::plain);
  EXPECT_EQ(run.start, 0);
  EXPECT_EQ(run.finish, 0);
  EXPECT_EQ(h.log().readCallbacks, 1);
  EXPECT_EQ(RecordedSeed(h.host), c.seed);
  EXPECT_EQ(h.log().recordMode, 2);
  // The log shows what was handed over and the globals what the module kept; both must name the
  // same seed.
  EXPECT_EQ(ReadGlobalsNow(h.host).seed, c.seed);
  ExpectCleanHost(h.host);
}

// The last seed key wins: 7 then 9 gives 9. Replay modes 0 and 2 take the recorded seed, while
// mode 1 ignores it and falls back to the clock. A negative value keeps its bits, so -2 becomes
// 0xFFFFFFFE.
INSTANTIATE_TEST_SUITE_P(Seeds, RecordedSeedTest,
                         ::testing::Values(SeedCase{"nothing_recorded", {}, 0, 5000},
                                           SeedCase{"no_seed_key", {{kOtherKey, 3}}, 0, 5000},
                                           SeedCase{"seed_key", {{kSeedKey, 12345}}, 0, 12345},
                                           SeedCase{"seed_twice", {{kSeedKey, 7}, {kOtherKey, 8}, {kSeedKey, 9}}, 0, 9},
                                           SeedCase{"replay_mode_one", {{kSeedKey, 7}}, 1, 5000},
                                           SeedCase{"replay_mode_two", {{kSeedKey, 7}}, 2, 7},
                                           SeedCase{"negative_seed", {{kSeedKey, -2}}, 0, 0xFFFFFFFEu}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RecordedSeed, FailedWriteStillFreesTheBuffers) {
  ScopedHost h(host::MakeDocument(140, 130, 1, 8, 1));
  ASSERT_EQ(host::CallSelector(h.host, Filter::plain, host::kStart), 0);
  ASSERT_EQ(host::CallSelector(h.host, Filter::plain, host::kContinue), 0);
  // The failure is set only now, after start and continue have succeeded, so finish is the one
  // call that meets it. Its error must reach the host, but only after both remaining buffers are
  // freed.
  h.settings().failService = host::Failing({.writeIntegerError = -1900});
  EXPECT_EQ(host::CallSelector(h.host, Filter::plain, host::kFinish), -1900);
  EXPECT_EQ(host::BuffersHeldNow(h.host), 0);
  EXPECT_EQ(h.log().recordMode, 2);
  // Colour table, then noise field; the random table went at start.
  ASSERT_EQ(h.log().buffers.size(), 3u);
  EXPECT_EQ(h.log().freedIds,
            (std::vector<std::uint64_t>{h.log().buffers[0].id, h.log().buffers[1].id, h.log().buffers[2].id}));
  ExpectCleanHost(h.host);
}

// Finish is the first selector this host ever gets, so the seed it hands over can only be the one
// drawn when the module's globals were set up. With no start there are no buffers, and the list of
// freed ids has to stay empty.
TEST(RecordedSeed, FinishBeforeAnyStartRecordsTheCreationSeed) {
  ScopedHost h(host::MakeDocument(16, 16, 1, 8, 1));
  h.settings().tickCount = 31337;
  EXPECT_EQ(host::CallSelector(h.host, Filter::difference, host::kFinish), 0);
  EXPECT_TRUE(h.log().freedIds.empty());
  EXPECT_EQ(RecordedSeed(h.host), 31337u);
  EXPECT_EQ(h.log().recordMode, 2);
  // A second finish hands the same seed again and frees nothing.
  EXPECT_EQ(host::CallSelector(h.host, Filter::difference, host::kFinish), 0);
  // The seed is kept between calls, not drawn again. The log still holds a single item here, so
  // the second write replaced the first one.
  EXPECT_EQ(RecordedSeed(h.host), 31337u);
  EXPECT_EQ(h.log().writeCallbacks, 2);
  EXPECT_TRUE(h.log().freedIds.empty());
}

// Nothing carries the first run's written seed into the recorded settings, so the second start
// draws from the clock again and must get another value.
TEST(RecordedSeed, TwoStartsWithoutARecordedSeedDiffer) {
  ScopedHost h(host::MakeDocument(200, 150, 1, 8, 1));
  ASSERT_EQ(host::RunFilter(h.host, Filter::plain).finish, 0);
  const std::vector<std::uint8_t> first = h.document().samples;
  const std::uint32_t firstSeed = RecordedSeed(h.host);
  ASSERT_EQ(host::RunFilter(h.host, Filter::plain).finish, 0);
  EXPECT_NE(RecordedSeed(h.host), firstSeed);
  EXPECT_NE(h.document().samples, first);
}

// A recorded step replays the pattern byte for byte, at any depth, in a new
// document, with a different tick count; narrow areas included, whose random
// table reaches past its drawn bytes.
struct ReplayCase {
  // The name becomes part of the test name and so must be unique.
  const char* name;
  std::int32_t width, height, bits;
  Filter filter;
  bool alt;
};

class ReplayTest : public ::testing::TestWithParam<ReplayCase> {};

TEST_P(ReplayTest, ReproducesTheOutputByteForByte) {
  const ReplayCase& c = GetParam();
  // Both hosts start from copies of this document, so a difference in their output can come only
  // from the runs themselves.
  const host::Document doc = RandomDocument(c.width, c.height, 3, c.bits, 3, 8, 21);
  ScopedHost first(doc);
  first.settings().tickCount = 100;
  first.settings().altDown = c.alt;
  ASSERT_EQ(host::RunFilter(first.host, c.filter).finish, 0);
  const std::uint32_t seed = RecordedSeed(first.host);

  ScopedHost replay(doc);
  // A tick count far from the first host's 100 exposes a replay that draws its own seed instead of
  // taking the recorded one.
  replay.settings().tickCount = 90000;
  replay.settings().altDown = c.alt;
  // The first host's written parameters go in unchanged, as they would when a recorded step is
  // played back.
  replay.settings().recorded = first.log().written;
  replay.settings().delivery = host::TileDelivery::guardedCopy;
  ASSERT_EQ(host::RunFilter(replay.host, c.filter).finish, 0);
  EXPECT_EQ(RecordedSeed(replay.host), seed);
  // Equal output alone would also pass if both runs were wrong in the same way, which is why the
  // model is consulted next.
  EXPECT_TRUE(SameBytes(replay.document().samples, first.document().samples));
  // Both agree with the model, whose random table repeats its drawn bytes.
  EXPECT_TRUE(SameBytes(first.document().samples, ExpectedDocument(SetupFor(first.host, c.filter, seed, c.alt), doc)));
}

// Four widths lie below 128, where the random buffer is longer than the table size: a width of 50
// has 8242 table bytes in a buffer of 8320. The bytes past the table must be the same in both
// runs, or the replay would differ.
INSTANTIATE_TEST_SUITE_P(Replays, ReplayTest,
                         ::testing::Values(ReplayCase{"wide_8", 300, 140, 8, Filter::plain, false},
                                           ReplayCase{"wide_16_centred", 300, 140, 16, Filter::difference, true},
                                           ReplayCase{"narrow_8_centred", 50, 100, 8, Filter::plain, true},
                                           ReplayCase{"narrow_32_centred", 20, 150, 32, Filter::difference, true},
                                           ReplayCase{"narrow_16_additive", 10, 60, 16, Filter::plain, false},
                                           ReplayCase{"one_column_32", 1, 200, 32, Filter::plain, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The Alt key picks the style at start; it is not recorded.
TEST(RecordedSeed, StyleFollowsTheAltKeyAtReplay) {
  // The same document and the same seed 42 serve both hosts, leaving the Alt key as the only
  // difference between them.
  const host::Document doc = host::MakeDocument(150, 150, 1, 8, 1);
  ScopedHost additive(doc);
  additive.settings().recorded = {true, {{kSeedKey, 42}}, 0};
  ASSERT_EQ(host::RunFilter(additive.host, Filter::plain).finish, 0);
  ScopedHost centred(doc);
  centred.settings().recorded = {true, {{kSeedKey, 42}}, 0};
  centred.settings().altDown = true;
  ASSERT_EQ(host::RunFilter(centred.host, Filter::plain).finish, 0);
  EXPECT_NE(additive.document().samples, centred.document().samples);
  EXPECT_TRUE(
      SameBytes(centred.document().samples, ExpectedDocument(SetupFor(centred.host, Filter::plain, 42, true), doc)));
  EXPECT_TRUE(
      SameBytes(additive.document().samples, ExpectedDocument(SetupFor(additive.host, Filter::plain, 42, false), doc)));
  // One item, the seed, is all that gets written, so a replay cannot learn the style from the
  // record.
  EXPECT_EQ(additive.log().written.items.size(), 1u);
}

}  // namespace
}  // namespace render_test
