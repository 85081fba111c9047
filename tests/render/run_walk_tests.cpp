// The tile conversation as the host sees it: requests, progress reports,
// cancellation at a tile, and the request cleared at the end.
#include <gtest/gtest.h>

#include "run_helpers.h"

namespace render_test {
namespace {

using Progress = std::vector<std::pair<std::int32_t, std::int32_t>>;

// Tiles are at most 256 × 256, so 600 × 300 splits into columns of 256, 256 and 88 and rows of 256
// and 44: six tiles a plane, eighteen in all. They run left to right, then down, then on to the
// next plane.
TEST(RunWalk, SixHundredByThreeHundredWithThreePlanes) {
  ScopedHost h(host::MakeDocument(600, 300, 3, 8, 3));
  const host::SelectorResults run = host::RunFilter(h.host, Filter::plain);
  ASSERT_EQ(run.continue_, 0);
  const Progress& progress = h.log().progress;
  ASSERT_EQ(progress.size(), 18u);
  // Progress counts finished samples over all planes, 600 × 300 × 3 = 540000. The third tile adds
  // 256 × 88 = 22528 to 131072, and the sixth closes the first plane at 180000.
  EXPECT_EQ(progress[0], std::make_pair(65536, 540000));
  EXPECT_EQ(progress[1], std::make_pair(131072, 540000));
  EXPECT_EQ(progress[2], std::make_pair(153600, 540000));
  EXPECT_EQ(progress[5], std::make_pair(180000, 540000));
  EXPECT_EQ(progress[17], std::make_pair(540000, 540000));
  // One advance fewer than tiles: the first tile needs none, and none follows the last.
  EXPECT_EQ(h.log().advanceCalls, 17);
  ASSERT_EQ(h.log().delivered.size(), 18u);
  const host::TileRequest& sixth = h.log().delivered[5];
  EXPECT_EQ(sixth.outputArea.top, 256);
  EXPECT_EQ(sixth.outputArea.left, 512);
  EXPECT_EQ(sixth.outputArea.bottom, 300);
  EXPECT_EQ(sixth.outputArea.right, 600);
  const host::TileRequest& seventh = h.log().delivered[6];
  EXPECT_EQ(seventh.outputPlaneFirst, 1);
  EXPECT_EQ(seventh.outputPlaneLast, 1);
  EXPECT_EQ(seventh.outputArea.top, 0);
  EXPECT_EQ(seventh.outputArea.left, 0);
  for (const host::TileRequest& r : h.log().delivered) {
    // The OR is zero only when all four edges are, so one check shows that the run requests no
    // input area.
    EXPECT_EQ(r.inputArea.top | r.inputArea.left | r.inputArea.bottom | r.inputArea.right, 0);
    EXPECT_EQ(r.inputPlaneFirst | r.inputPlaneLast, 0);
  }
  EXPECT_TRUE(RequestCleared(h.host));
  const GlobalsNow g = ReadGlobalsNow(h.host);
  EXPECT_EQ(g.progressDone, 540000);
  EXPECT_EQ(g.progressTotal, 540000);
  ExpectCleanHost(h.host);
}

// The width fills one tile exactly. Progress is in samples, not bytes: 256 × 200 = 51200 although
// each sample takes two bytes.
TEST(RunWalk, OneTileNeedsNoAdvance) {
  ScopedHost h(host::MakeDocument(256, 200, 1, 16, 1));
  ASSERT_EQ(host::RunFilter(h.host, Filter::difference).continue_, 0);
  EXPECT_EQ(h.log().progress, (Progress{{51200, 51200}}));
  EXPECT_EQ(h.log().advanceCalls, 0);
  EXPECT_TRUE(RequestCleared(h.host));
  ExpectCleanHost(h.host);
}

// A width that is an exact multiple of 256 must end the row at 512 instead of asking for a tile of
// no width.
TEST(RunWalk, FiveHundredTwelveWideHasNoEmptyThirdTile) {
  ScopedHost h(host::MakeDocument(512, 10, 1, 8, 1));
  ASSERT_EQ(host::RunFilter(h.host, Filter::plain).continue_, 0);
  ASSERT_EQ(h.log().delivered.size(), 2u);
  EXPECT_EQ(h.log().delivered[1].outputArea.left, 256);
  EXPECT_EQ(h.log().delivered[1].outputArea.right, 512);
}

// Tiles are laid out from the filter area's own corner, not from a grid on the document: the first
// ends at 50 + 256 = 306 and 100 + 256 = 356. The 1000 × 1000 area makes four columns and four
// rows, so index 4 opens the second row.
TEST(RunWalk, FirstTileOfAnAreaAwayFromTheOrigin) {
  ScopedHost h(host::MakeDocument(1100, 1050, 1, 8, 1));
  h.settings().filterArea = {50, 100, 1050, 1100};
  ASSERT_EQ(host::RunFilter(h.host, Filter::plain).continue_, 0);
  const auto& d = h.log().delivered;
  ASSERT_EQ(d.size(), 16u);
  EXPECT_EQ(d[0].outputArea.top, 50);
  EXPECT_EQ(d[0].outputArea.left, 100);
  EXPECT_EQ(d[0].outputArea.bottom, 306);
  EXPECT_EQ(d[0].outputArea.right, 356);
  EXPECT_EQ(d[4].outputArea.top, 306);
  EXPECT_EQ(d[4].outputArea.left, 100);
}

// Stop at the poll of the k-th tile: k − 1 tiles written and reported, the
// request still describing the k-th; finish then frees everything.
class StopAtTileTest : public ::testing::TestWithParam<std::int32_t> {};

TEST_P(StopAtTileTest, WritesTheTilesBeforeIt) {
  const std::int32_t k = GetParam();
  host::Document doc = RandomDocument(600, 300, 3, 8, 3, 0, 11);
  ScopedHost h(doc);
  ScopedHost complete(doc);
  // Both hosts get the same frozen tick count, so that the stopped run's tiles can be compared
  // byte for byte with the complete run's.
  complete.settings().tickCount = h.settings().tickCount = 99;
  complete.settings().tickAdvances = h.settings().tickAdvances = false;
  ASSERT_EQ(host::RunFilter(complete.host, Filter::plain).finish, 0);

  ASSERT_EQ(host::CallSelector(h.host, Filter::plain, host::kPrepare), 0);
  ASSERT_EQ(host::CallSelector(h.host, Filter::plain, host::kStart), 0);
  // The poll counter may already have moved during prepare and start, so the stop is set relative
  // to its present value.
  h.settings().failService = host::Failing({.stopAtAbortPoll = h.log().abortPolls + k});
  EXPECT_EQ(host::CallSelector(h.host, Filter::plain, host::kContinue), 1);
  EXPECT_EQ(std::int32_t(h.log().progress.size()), k - 1);
  EXPECT_EQ(h.log().advanceCalls, k - 1);
  const host::TileRequest& last = h.log().delivered.back();
  const auto request = Request(h.host);
  std::int16_t top, left;
  std::memcpy(&top, request.bytes + 12, 2);
  std::memcpy(&left, request.bytes + 14, 2);
  EXPECT_EQ(top, last.outputArea.top);
  EXPECT_EQ(left, last.outputArea.left);
  // Tiles before the k-th hold the finished samples, the rest the old ones.
  const auto& delivered = h.log().delivered;
  // The last delivered tile is the k-th, which was requested but not written, so it is compared
  // with the original document. With k = 1 that is the whole comparison. Using left as a byte
  // offset works because samples are 8 bits wide.
  for (std::size_t i = 0; i < delivered.size(); ++i) {
    const host::TileRequest& t = delivered[i];
    const host::Document& source = i + 1 < delivered.size() ? complete.document() : doc;
    for (std::int32_t y = t.outputArea.top; y < t.outputArea.bottom; ++y)
      ASSERT_EQ(std::memcmp(h.document().Row(t.outputPlaneFirst, y) + t.outputArea.left,
                            source.Row(t.outputPlaneFirst, y) + t.outputArea.left,
                            std::size_t(t.outputArea.right - t.outputArea.left)),
                0)
          << "tile " << i << " row " << y;
  }
  // A stopped continue keeps its buffers; releasing them is left to finish.
  EXPECT_EQ(host::BuffersHeldNow(h.host), 2);
  EXPECT_EQ(host::CallSelector(h.host, Filter::plain, host::kFinish), 0);
  EXPECT_EQ(host::BuffersHeldNow(h.host), 0);
  ExpectCleanHost(h.host);
}

// 1 stops before anything is written, 2 after one tile, 7 at the first tile of the second plane
// and 18 at the very last tile.
INSTANTIATE_TEST_SUITE_P(Tiles, StopAtTileTest, ::testing::Values(1, 2, 7, 18));

}  // namespace
}  // namespace render_test
