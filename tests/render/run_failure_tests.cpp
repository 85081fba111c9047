// How a start fails: what each failure leaves as the result, what it frees,
// whether the seed is handed for recording; and the limits a start refuses.
#include <gtest/gtest.h>

#include "run_helpers.h"

namespace render_test {
namespace {

// Drives the module's selectors into failed starts, refused sizes and depths, and calls out of
// order, then judges each outcome from the host's log, the module's globals and the document's
// samples. Failures are set in the host's settings before the call that should meet them, and each
// case builds its own ScopedHost, so cases share only the loaded module. Freed buffers are
// compared by id where their order matters and by count elsewhere. The last test is the
// counterpart: it pins what a successful start holds.
enum class Failure { randomTable, colorTable, noiseField, stopInSynthesis, failedRead };

// One failing start: the step that fails, the depth, and the style, where alt true means centred
// and false additive.
struct FailureCase {
  const char* name;
  Failure failure;
  std::int32_t bits;
  bool alt;
  std::int16_t allocationError = -25000;  // the code an injected allocation failure answers
};

class StartFailureTest : public ::testing::TestWithParam<FailureCase> {};

// The switch injects the failure and sets the expected result and the number of buffers handed out
// before it; the checks after it are shared. When the noise field's allocation fails, two buffers
// are in the log and both must be freed.
TEST_P(StartFailureTest, FreesWhatItHeldAndRecordsTheSeed) {
  const FailureCase& c = GetParam();
  ScopedHost h(host::MakeDocument(300, 200, 3, c.bits, 3));
  host::Settings& s = h.settings();
  s.altDown = c.alt;
  s.tickCount = 777;
  // With the clock frozen the drawn seed is 777 however often the tick count is read, so the
  // recorded value can be compared exactly.
  s.tickAdvances = false;
  std::int16_t expected = -1;
  std::size_t allocated = 0;
  switch (c.failure) {
    case Failure::randomTable:
    case Failure::colorTable:
    case Failure::noiseField:
      // The enumerator serves as a number: randomTable is 0 and fails allocation 1 with no buffer
      // before it, noiseField is 2 and fails allocation 3 with two before it. These three must
      // stay first in the enum and in allocation order.
      s.failService =
          host::Failing({.failAllocation = 1 + std::int32_t(c.failure), .allocationError = c.allocationError});
      // A failure is never reported as a success without a buffer.
      expected = c.allocationError != 0 ? c.allocationError : host::kResultOutOfMemory;
      allocated = std::size_t(c.failure);
      break;
    case Failure::stopInSynthesis:
      s.failService = host::Failing({.stopAtAbortPoll = 1});
      expected = 1;
      // All three buffers exist by the first abort poll, so a stop there has to free the random
      // table as well.
      allocated = 3;
      break;
    case Failure::failedRead:
      // A recorded seed gives start something to read. The read fails before the first allocation,
      // so `allocated` stays 0.
      s.recorded.present = true;
      s.recorded.items = {{kSeedKey, 5}};
      s.failService = host::Failing({.readIntegerError = -1800});
      expected = -1800;
      break;
  }
  const host::Document before = h.document();
  const host::SelectorResults run = host::RunFilter(h.host, Filter::plain);
  EXPECT_EQ(run.start, expected);
  EXPECT_FALSE(run.continued);
  const host::Log& log = h.log();
  ASSERT_EQ(log.buffers.size(), allocated);
  // Freed in allocation order: random table, colour table, noise field.
  std::vector<std::uint64_t> ids;
  for (const host::BufferRecord& b : log.buffers) ids.push_back(b.id);
  // Comparing the whole lists also rules out a buffer freed twice.
  EXPECT_EQ(log.freedIds, ids);
  EXPECT_EQ(host::BuffersHeldNow(h.host), 0);
  const GlobalsNow g = ReadGlobalsNow(h.host);
  // The ids are or-ed together, so the result is 0 only when all three are; an id left behind
  // would name a buffer already freed.
  EXPECT_EQ(g.randomTableBuffer | g.colorTableBuffer | g.noiseFieldBuffer, 0u);
  EXPECT_TRUE(log.delivered.empty());
  EXPECT_EQ(h.document().samples, before.samples);
  // A failed read hands over no seed at all, while the other failures still hand over the drawn
  // one, exactly once.
  if (c.failure == Failure::failedRead) {
    EXPECT_EQ(log.writeCallbacks, 0);
  } else {
    EXPECT_EQ(log.writeCallbacks, 1);
    EXPECT_EQ(RecordedSeed(h.host), 777u);
  }
  if (c.failure == Failure::stopInSynthesis) {
    EXPECT_EQ(log.abortPolls, 1);
  }
  ExpectCleanHost(h.host);
}

// The two stops take one style each, additive at 8 bits and centred at 32. The row names become
// test names, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Failures, StartFailureTest,
                         ::testing::Values(FailureCase{"random_table", Failure::randomTable, 8, false},
                                           FailureCase{"colour_table", Failure::colorTable, 16, false},
                                           FailureCase{"noise_field", Failure::noiseField, 32, true},
                                           FailureCase{"injected_code_zero", Failure::colorTable, 8, false, 0},
                                           FailureCase{"stop_additive", Failure::stopInSynthesis, 8, false},
                                           FailureCase{"stop_centred_float", Failure::stopInSynthesis, 32, true},
                                           FailureCase{"failed_read", Failure::failedRead, 16, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The first poll is covered by the cases above, so the loop begins at 2. Even polls run centred
// and odd ones additive; a stop at poll 4 must leave exactly 4 polls in the log, which shows that
// nothing polled on after it.
TEST(StartFailure, StopAtALaterLevelAlsoFreesEverything) {
  for (std::int32_t poll = 2; poll <= 7; ++poll) {
    ScopedHost h(host::MakeDocument(200, 200, 1, 8, 1));
    h.settings().altDown = poll % 2 == 0;  // either style: seven polls
    h.settings().failService = host::Failing({.stopAtAbortPoll = poll});
    EXPECT_EQ(host::RunFilter(h.host, Filter::difference).start, 1) << poll;
    EXPECT_EQ(host::BuffersHeldNow(h.host), 0);
    EXPECT_EQ(h.log().abortPolls, poll);
    ExpectCleanHost(h.host);
  }
}

// Sizes beyond the int32 size argument fail like a refused allocation,
// before anything is allocated; the seed is still recorded.
TEST(StartLimits, FieldLargerThanTheHostCanBeAskedFor) {
  struct Case {
    host::Rect area;
    std::int32_t bits;
  };
  // Areas are top, left, bottom, right. The first needs 32767 * 4 * 32767 = 4294705156 bytes,
  // above the int32 limit of 2147483647. The third needs 65535 * 4 * 20000 = 5242800000, which cut
  // to 32 bits would be 947832704, a plausible positive size, so checking a wrapped product for a
  // negative sign would not catch it.
  for (const Case c : {Case{{0, 0, 32767, 32767}, 32}, Case{{-32768, -32768, 32767, 32767}, 16},
                       Case{{0, -32768, 20000, 32767}, 32}}) {
    ScopedHost h(host::MakeDocument(4, 4, 1, c.bits, 1));
    h.settings().filterArea = c.area;
    h.settings().tickCount = 4321;
    h.settings().tickAdvances = false;
    const host::SelectorResults run = host::RunFilter(h.host, Filter::plain);
    EXPECT_EQ(run.start, host::kResultOutOfMemory);
    EXPECT_TRUE(h.log().buffers.empty());
    EXPECT_TRUE(h.log().delivered.empty());
    EXPECT_EQ(h.log().writeCallbacks, 1);
    EXPECT_EQ(RecordedSeed(h.host), 4321u);
    ExpectCleanHost(h.host);
  }
}

// A depth other than 8, 16 or 32 ends the start at once: nothing drawn,
// allocated, read, recorded or requested.
TEST(StartLimits, UnsupportedDepthEndsAtOnce) {
  for (std::int32_t bits : {0, 1, 7, 24, 64, -8}) {
    ScopedHost h(host::MakeDocument(40, 30, 1, 8, 1));
    // The depth is overwritten after creation, so the host's storage is ordinary 8-bit data and
    // only the depth the module sees is out of range.
    h.document().bitsPerSample = bits;
    h.settings().recorded.present = true;
    h.settings().recorded.items = {{kSeedKey, 5}};
    ASSERT_EQ(host::CallSelector(h.host, Filter::plain, host::kPrepare), 0);
    // Prepare is called on its own so that these snapshots fall between it and start; whatever
    // prepare did to the clock count or the request is not held against start.
    const std::int32_t ticks = h.log().tickCountCalls;
    const RequestBytes request = Request(h.host);
    EXPECT_EQ(host::CallSelector(h.host, Filter::plain, host::kStart), host::kResultBadDepth) << bits;
    EXPECT_TRUE(h.log().buffers.empty());
    EXPECT_TRUE(h.log().delivered.empty());
    EXPECT_EQ(h.log().tickCountCalls, ticks);
    EXPECT_EQ(h.log().readCallbacks, 0);
    EXPECT_EQ(h.log().writeCallbacks, 0);
    EXPECT_TRUE(Request(h.host) == request);
    // The host goes on to finish as after any failed start: the seed is recorded then.
    EXPECT_EQ(host::CallSelector(h.host, Filter::plain, host::kFinish), 0);
    EXPECT_EQ(h.log().writeCallbacks, 1);
    ExpectCleanHost(h.host);
  }
}

// Odd orders: a second start without a finish, continue without a start,
// finish twice.
TEST(OddOrders, SecondStartReleasesTheFirstStartsBuffers) {
  // One start leaves two buffers held, the colour table and the noise field. Four after the second
  // start would mean that the first pair was lost when its ids were overwritten.
  ScopedHost h(host::MakeDocument(300, 100, 1, 8, 1));
  ASSERT_EQ(host::CallSelector(h.host, Filter::plain, host::kStart), 0);
  EXPECT_EQ(host::BuffersHeldNow(h.host), 2);
  ASSERT_EQ(host::CallSelector(h.host, Filter::plain, host::kStart), 0);
  EXPECT_EQ(host::BuffersHeldNow(h.host), 2);
  EXPECT_EQ(host::CallSelector(h.host, Filter::plain, host::kContinue), 0);
  EXPECT_EQ(host::CallSelector(h.host, Filter::plain, host::kFinish), 0);
  EXPECT_EQ(host::BuffersHeldNow(h.host), 0);
  ExpectCleanHost(h.host);
}

// Continue is tried both before any start and after a finish has freed the field. In either state
// it must answer 0 and leave the samples alone, and clearing the request is what keeps the host
// from delivering more tiles.
TEST(OddOrders, ContinueWithoutAFieldWritesNothingAndEndsTheRequest) {
  for (Filter filter : {Filter::plain, Filter::difference}) {
    ScopedHost h(RandomDocument(300, 100, 1, 8, 1, 0, 3));
    const host::Document before = h.document();
    EXPECT_EQ(host::CallSelector(h.host, filter, host::kContinue), 0);
    EXPECT_TRUE(RequestCleared(h.host));
    EXPECT_TRUE(h.log().progress.empty());
    EXPECT_EQ(h.log().abortPolls, 0);
    // After a complete run and its finish, a further continue changes nothing either.
    ASSERT_EQ(host::RunFilter(h.host, filter).finish, 0);
    const std::vector<std::uint8_t> after = h.document().samples;
    EXPECT_EQ(host::CallSelector(h.host, filter, host::kContinue), 0);
    EXPECT_EQ(host::CallSelector(h.host, filter, host::kFinish), 0);
    EXPECT_EQ(host::CallSelector(h.host, filter, host::kFinish), 0);
    EXPECT_EQ(h.document().samples, after);
    // Shows that the run in between did change the document, so the equality above is not met by a
    // filter that never writes.
    EXPECT_NE(after, before.samples);
    ExpectCleanHost(h.host);
  }
}

TEST(OddOrders, ContinueAgainAfterACompleteWalkStaysInsideTheField) {
  ScopedHost h(RandomDocument(300, 100, 2, 16, 7, 0, 4));
  // The area is 80 rows by 270 columns, wider than one 256 tile, so the walk crosses a tile edge
  // in both planes. The second continue comes while the field is still held, since finish has not
  // run yet.
  h.settings().filterArea = {20, 30, 100, 300};
  ASSERT_EQ(host::CallSelector(h.host, Filter::difference, host::kStart), 0);
  ASSERT_EQ(host::CallSelector(h.host, Filter::difference, host::kContinue), 0);
  EXPECT_EQ(host::CallSelector(h.host, Filter::difference, host::kContinue), 0);
  EXPECT_EQ(host::CallSelector(h.host, Filter::difference, host::kFinish), 0);
  EXPECT_EQ(host::BuffersHeldNow(h.host), 0);
  EXPECT_EQ(host::BuffersLockedNow(h.host), 0);
  EXPECT_TRUE(host::GuardsIntact(h.host));
}

}  // namespace
}  // namespace render_test

namespace render_test {
namespace {

// What a successful start holds: the three buffers at their sizes, the random
// table already freed, every lock undone, and the first request written.
TEST(StartBuffers, SizesAndTheRandomTableGoneBeforeStartReturns) {
  struct Case {
    std::int32_t width, height, bits, planes;
    std::int16_t mode;
    std::int32_t randomBytes, colorBytes, fieldBytes, stride, colorPlanes, randomTableSize;
  };
  // The random buffer is 8192 bytes plus the width, counted as at least 128, while randomTableSize
  // adds the true width: for width 50, 8320 against 8242. The colour table has 1024 bytes per
  // sample byte. The field's stride is the width, at least 128, times the sample size, rounded up
  // to a multiple of 4: 129 * 2 = 258 becomes 260. Its height is at least 128 too, hence 300 * 128
  // for 20 rows.
  for (const Case c : {Case{50, 100, 8, 4, 3, 8320, 1024, 16384, 128, 3, 8242},
                       Case{129, 140, 16, 6, 7, 8321, 2048, 260 * 140, 260, 4, 8321},
                       Case{1000, 130, 32, 2, 7, 9192, 4096, 4000 * 130, 4000, 2, 9192},
                       Case{300, 20, 8, 1, 12, 8492, 1024, 300 * 128, 300, 1, 8492}}) {
    ScopedHost h(host::MakeDocument(c.width, c.height, c.planes, c.bits, c.mode));
    ASSERT_EQ(host::CallSelector(h.host, Filter::plain, host::kStart), 0);
    const auto& buffers = h.log().buffers;
    ASSERT_EQ(buffers.size(), 3u);
    EXPECT_EQ(buffers[0].size, c.randomBytes);
    EXPECT_EQ(buffers[1].size, c.colorBytes);
    EXPECT_EQ(buffers[2].size, c.fieldBytes);
    EXPECT_TRUE(buffers[0].freed);
    EXPECT_FALSE(buffers[1].freed);
    EXPECT_FALSE(buffers[2].freed);
    for (const host::BufferRecord& b : buffers) EXPECT_EQ(b.locks, b.unlocks);
    const GlobalsNow g = ReadGlobalsNow(h.host);
    EXPECT_EQ(g.randomTableBuffer, 0u);
    EXPECT_EQ(g.colorTableBuffer, buffers[1].id);
    EXPECT_EQ(g.noiseFieldBuffer, buffers[2].id);
    EXPECT_EQ(g.noiseRowStride, c.stride);
    EXPECT_EQ(g.colorPlaneCount, c.colorPlanes);
    EXPECT_EQ(g.randomTableSize, c.randomTableSize);
    // Progress counts every plane, not only those with a colour table: the first row gives 4 * 50
    // * 100 = 20000 although colorPlanes is 3.
    EXPECT_EQ(g.progressTotal, c.planes * c.width * c.height);
    EXPECT_EQ(g.progressDone, 0);
    ASSERT_EQ(h.log().delivered.size(), 1u);
    const host::TileRequest& first = h.log().delivered[0];
    // Tiles end at 256 or at the document's edge: width 1000 gives 256, width 129 gives 129.
    EXPECT_EQ(first.outputArea.right, std::min(c.width, 256));
    EXPECT_EQ(first.outputArea.bottom, std::min(c.height, 256));
    EXPECT_EQ(first.outputPlaneFirst, 0);
    EXPECT_EQ(host::CallSelector(h.host, Filter::plain, host::kFinish), 0);
    // Finish frees the colour table, then the noise field.
    EXPECT_EQ(h.log().freedIds, (std::vector<std::uint64_t>{buffers[0].id, buffers[1].id, buffers[2].id}));
    ExpectCleanHost(h.host);
  }
}

}  // namespace
}  // namespace render_test
