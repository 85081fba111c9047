// The tile walk's request arithmetic and the progress units, on records of
// the test's own.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "render/tile_walk.h"
#include "unit_fixture.h"

using namespace plugin;

namespace {

struct Tile {
  std::int16_t top, left, bottom, right, plane;
  bool operator==(const Tile&) const = default;
};

// Lets a failed comparison print the tile's edges and plane; without it the test framework would
// show raw bytes.
std::ostream& operator<<(std::ostream& os, const Tile& t) {
  return os << "{" << t.top << "," << t.left << "," << t.bottom << "," << t.right << " p" << t.plane << "}";
}

// Takes the plane from outputPlaneFirst alone; Walk checks that outputPlaneLast is the same.
Tile Requested(const HostRecord& r) {
  return {r.outputArea.top, r.outputArea.left, r.outputArea.bottom, r.outputArea.right, r.outputPlaneFirst};
}

// Every tile of a walk, in order, with the progress after each.
std::vector<std::pair<Tile, std::int32_t>> Walk(LocalRun& run) {
  std::vector<std::pair<Tile, std::int32_t>> tiles;
  FirstTile(run.handle());
  // FirstTile has already set up a request, so the body runs before NextTile is asked. Progress
  // must be read before that call, as it is worked out from the request still in the record.
  do {
    EXPECT_EQ(run.record.outputPlaneFirst, run.record.outputPlaneLast);
    tiles.emplace_back(Requested(run.record), ProgressAfterTile(run.record));
  } while (NextTile(run.handle()));
  return tiles;
}

TEST(TileWalk, SixHundredByThreeHundredWithThreePlanes) {
  LocalRun run(0, 0, 300, 600, 3);
  const auto tiles = Walk(run);
  ASSERT_EQ(tiles.size(), 18u);
  // Tiles run left to right, then down, then on to the next plane. The last column is 600 − 512 =
  // 88 wide and the last band 300 − 256 = 44 high.
  const Tile plane0[] = {{0, 0, 256, 256, 0},   {0, 256, 256, 512, 0},   {0, 512, 256, 600, 0},
                         {256, 0, 300, 256, 0}, {256, 256, 300, 512, 0}, {256, 512, 300, 600, 0}};
  for (int p = 0; p < 3; ++p)
    for (int i = 0; i < 6; ++i) {
      Tile t = plane0[i];
      t.plane = std::int16_t(p);
      EXPECT_EQ(tiles[std::size_t(6 * p + i)].first, t);
    }
  EXPECT_EQ(ProgressTotal(run.record), 540000);
  EXPECT_EQ(tiles[0].second, 65536);
  EXPECT_EQ(tiles[1].second, 131072);
  EXPECT_EQ(tiles[2].second, 153600);
  EXPECT_EQ(tiles[5].second, 180000);
  EXPECT_EQ(tiles[17].second, 540000);
}

// The next left edge would be 512, equal to the area's right, and the band must end there.
TEST(TileWalk, ExactlyTwoTilesAcrossFiveHundredTwelve) {
  LocalRun run(0, 0, 100, 512, 1);
  const auto tiles = Walk(run);
  ASSERT_EQ(tiles.size(), 2u);
  EXPECT_EQ(tiles[0].first, (Tile{0, 0, 100, 256, 0}));
  EXPECT_EQ(tiles[1].first, (Tile{0, 256, 100, 512, 0}));
}

TEST(TileWalk, AreaAwayFromTheOrigin) {
  LocalRun run(50, 100, 1050, 1100, 1);
  const auto tiles = Walk(run);
  ASSERT_EQ(tiles.size(), 16u);
  EXPECT_EQ(tiles[0].first, (Tile{50, 100, 306, 356, 0}));
  EXPECT_EQ(tiles[4].first, (Tile{306, 100, 562, 356, 0}));
  // The last tile starts at 50 + 3 × 256 = 818 and 100 + 3 × 256 = 868, and is cut to 232 by 232.
  EXPECT_EQ(tiles[15].first, (Tile{818, 868, 1050, 1100, 0}));
  EXPECT_EQ(tiles[15].second, 1000000);
}

TEST(TileWalk, OneTileAreaAndTheRequestAfterIt) {
  LocalRun run(0, 0, 200, 256, 1);
  // Filling the input fields with junk first shows that FirstTile clears them rather than relying
  // on a zeroed record.
  std::memset(&run.record.inputArea, 0x55, sizeof run.record.inputArea);
  run.record.inputPlaneFirst = 9;
  run.record.inputPlaneLast = 9;
  FirstTile(run.handle());
  EXPECT_EQ(run.record.inputArea.top, 0);
  EXPECT_EQ(run.record.inputArea.right, 0);
  EXPECT_EQ(run.record.inputPlaneFirst, 0);
  EXPECT_EQ(run.record.inputPlaneLast, 0);
  EXPECT_EQ(Requested(run.record), (Tile{0, 0, 200, 256, 0}));
  EXPECT_FALSE(NextTile(run.handle()));
  // The plane moved past the last one; ClampTile is not called then.
  EXPECT_EQ(run.record.outputPlaneFirst, 1);
  ClearTileRequest(run.handle());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&run.record);
  // The added 2 is the size of outputPlaneLast, so the check covers the whole request, from the
  // input area through the last plane number.
  for (std::size_t i = offsetof(HostRecord, inputArea); i < offsetof(HostRecord, outputPlaneLast) + 2; ++i)
    EXPECT_EQ(bytes[i], 0) << i;
}

// 32600 + 256 = 32856 does not fit in an int16. The sum has to be compared with the area's edge in
// a wider type, or it would wrap to a negative edge.
TEST(ClampTile, NearTheTopOfTheInt16Range) {
  LocalRun run(32600, 32700, 32767, 32767, 1);
  run.record.outputArea.top = 32600;
  run.record.outputArea.left = 32700;
  ClampTile(run.handle());
  EXPECT_EQ(run.record.outputArea.right, 32767);
  EXPECT_EQ(run.record.outputArea.bottom, 32767);
  LocalRun low(-32768, -32768, 32767, 32767, 1);
  const auto tiles = Walk(low);
  // Each side is 65535 long and takes 256 tiles. The last starts at −32768 + 255 × 256 = 32512;
  // the step after it would reach 32768, past the int16 range, and must still count as the end.
  EXPECT_EQ(tiles.size(), 256u * 256u);
  EXPECT_EQ(tiles.back().first, (Tile{32512, 32512, 32767, 32767, 0}));
}

// An empty or inverted side counts as one step, while the other side is still divided. The area
// {10, 10, 10, 300} is 290 wide and gives two tiles a plane, six in all; with both sides inverted
// it is one a plane.
TEST(TileWalk, EmptyAndInvertedAreasGiveOneEmptyTilePerPlane) {
  for (auto [top, left, bottom, right] :
       {std::array<std::int16_t, 4>{10, 10, 10, 300}, std::array<std::int16_t, 4>{10, 10, 300, 10},
        std::array<std::int16_t, 4>{300, 300, 10, 10}, std::array<std::int16_t, 4>{32767, 32767, -32768, -32768}}) {
    LocalRun run(top, left, bottom, right, 3);
    const auto tiles = Walk(run);
    EXPECT_EQ(ProgressTotal(run.record), 0);
    for (const auto& [tile, done] : tiles) EXPECT_EQ(done, 0);
    std::size_t bands = bottom > top ? std::size_t((bottom - top + 255) / 256) : 1;
    std::size_t across = right > left ? std::size_t((right - left + 255) / 256) : 1;
    EXPECT_EQ(tiles.size(), 3 * bands * across);
  }
}

// Areas too large for int32 pixel counts: coarse units, never decreasing,
// ending exactly at the total.
TEST(Progress, CoarseUnitsBeyondTheInt32Range) {
  struct Case {
    std::int16_t top, left, bottom, right, planes;
  };
  // In the third case the planes run up to 32766, so the step past the last one still fits in an
  // int16.
  for (const Case c : {Case{0, 0, 32767, 32767, 4}, Case{-32768, -32768, 32767, 32767, 3}, Case{0, 0, 300, 300, 32767},
                       Case{0, 0, 32767, 32767, 3}}) {
    LocalRun run(c.top, c.left, c.bottom, c.right, c.planes);
    const std::int64_t pixels = std::int64_t(c.planes) * (c.bottom - c.top) * (c.right - c.left);
    const std::int32_t total = ProgressTotal(run.record);
    EXPECT_GT(total, 0);
    EXPECT_EQ(std::int64_t(total), pixels >> ProgressShift(pixels));
    // The shift must be the smallest that fits, which leaves the total above half the int32
    // maximum. For example, 12884508675 pixels shifted by 2 are still too many, and by 3 they give
    // 1610563584.
    EXPECT_GT(pixels >> ProgressShift(pixels), std::numeric_limits<std::int32_t>::max() / 2);
    FirstTile(run.handle());
    std::int32_t previous = 0;
    std::int64_t count = 0;
    do {
      const std::int32_t done = ProgressAfterTile(run.record);
      // Rounding to coarse units may repeat a value, so equal reports are allowed but a step back
      // is not.
      ASSERT_GE(done, previous);
      ASSERT_LE(done, total);
      previous = done;
      ++count;
    } while (NextTile(run.handle()));
    EXPECT_EQ(previous, total);
  }
}

// 32767 × 32767 = 1073676289 fits in an int32, so the shift is 0 and one unit is one pixel.
TEST(Progress, ExactPixelsWhenTheyFit) {
  LocalRun run(0, 0, 32767, 32767, 1);
  EXPECT_EQ(ProgressShift(ProgressPixels(run.record)), 0);
  EXPECT_EQ(ProgressTotal(run.record), 32767 * 32767);
  // A plane count of zero is counted as one, which gives 100 × 100 = 10000 and not a total of
  // zero.
  LocalRun none(0, 0, 100, 100, 0);  // the walk still visits plane 0
  EXPECT_EQ(ProgressTotal(none.record), 10000);
}

}  // namespace
