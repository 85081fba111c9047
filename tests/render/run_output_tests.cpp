// Complete runs of both filters against the reference model: every depth and
// colour mode, areas of several shapes and positions, both styles, host
// row strides wider than the tile, in-place and copied tile delivery.
#include <gtest/gtest.h>

#include <sstream>

#include "run_helpers.h"

namespace render_test {
namespace {

struct Mode {
  const char* name;
  std::int16_t colorMode;
  std::int32_t planes;
  std::vector<std::int32_t> depths;
};

const Mode kModes[] = {
    {"rgb", 3, 3, {8, 16, 32}},
    {"rgb4", 3, 4, {8, 16, 32}},
    {"cmyk", 4, 4, {8, 16, 32}},
    {"lab", 9, 3, {8, 16, 32}},
    {"lab16", 12, 3, {16}},
    {"multi2", 7, 2, {8, 16, 32}},
    {"multi6", 7, 6, {8, 16, 32}},
    {"duotone", 8, 1, {8, 16, 32}},
    {"grey", 1, 1, {8, 16, 32}},
    {"hsl", 5, 3, {8}},
    {"hsb", 6, 3, {8}},
};

struct Area {
  const char* name;
  host::Rect rect;
  std::int32_t docWidth, docHeight;
};

const Area kAreas[] = {
    {"128x128", {0, 0, 128, 128}, 128, 128}, {"129wide", {0, 0, 131, 129}, 129, 131},
    {"600x300", {0, 0, 300, 600}, 600, 300}, {"1000x300at50x100", {50, 100, 350, 1100}, 1130, 380},
    {"50x100", {0, 0, 100, 50}, 50, 100},
};

struct OutputCase {
  std::string name;
  Filter filter;
  std::int16_t colorMode;
  std::int32_t planes;
  std::int32_t bits;
  Area area;
  bool alt;
  std::int32_t padding;
  host::TileDelivery delivery;
  bool moveGlobals;
};

std::vector<OutputCase> Cases() {
  std::vector<OutputCase> cases;
  std::size_t i = 0;
  auto add = [&](Filter filter, const Mode& mode, std::int32_t bits, const Area& area, bool alt) {
    OutputCase c;
    const auto delivery = i % 3 == 1 ? host::TileDelivery::guardedCopy : host::TileDelivery::inPlace;
    // Row padding in whole samples, as every host's row stride is.
    const std::int32_t padding = i % 2 == 0 ? 0 : std::int32_t((2 * (i % 5) + 1) * (bits / 8));
    std::ostringstream name;
    name << (filter == Filter::plain ? "plain_" : "difference_") << mode.name << "_" << bits << "_" << area.name
         << (alt ? "_centred" : "_additive") << (padding ? "_padded" : "")
         << (delivery == host::TileDelivery::guardedCopy ? "_copied" : "") << "_" << i;
    cases.push_back({name.str(), filter, mode.colorMode, mode.planes, bits, area, alt, padding, delivery, i % 4 == 3});
    ++i;
  };
  // Every mode at every depth with both filters, the areas and styles in turn.
  std::size_t k = 0;
  for (const Mode& mode : kModes)
    for (std::int32_t bits : mode.depths)
      for (Filter filter : {Filter::plain, Filter::difference}) {
        add(filter, mode, bits, kAreas[k % 5], k % 2 == 1);
        ++k;
      }
  // Every area with both styles at every depth, in RGB.
  for (const Area& area : kAreas)
    for (std::int32_t bits : {8, 16, 32})
      for (bool alt : {false, true}) add(alt ? Filter::difference : Filter::plain, kModes[0], bits, area, alt);
  return cases;
}

class RunOutputTest : public ::testing::TestWithParam<OutputCase> {};

TEST_P(RunOutputTest, MatchesTheReferenceModel) {
  const OutputCase& c = GetParam();
  const std::uint32_t docSeed = std::uint32_t(std::hash<std::string>{}(c.name));
  ScopedHost h(RandomDocument(c.area.docWidth, c.area.docHeight, c.planes, c.bits, c.colorMode, c.padding, docSeed));
  host::Settings& s = h.settings();
  s.filterArea = c.area.rect;
  s.altDown = c.alt;
  s.delivery = c.delivery;
  s.moveGlobals = c.moveGlobals;  // the block moves at every host callback
  s.tickCount = docSeed | 1;
  const std::uint8_t background[4] = {200, 10, 0, 77};
  const std::uint8_t foreground[4] = {30, 250, 255, 77};
  std::memcpy(s.background, background, 4);
  std::memcpy(s.foreground, foreground, 4);
  const host::Document before = h.document();

  const host::SelectorResults run = host::RunFilter(h.host, c.filter);
  EXPECT_EQ(run.prepare, 0);
  EXPECT_EQ(run.start, 0);
  EXPECT_EQ(run.continue_, 0);
  EXPECT_EQ(run.finish, 0);
  ASSERT_TRUE(run.finished);
  const std::uint32_t seed = RecordedSeed(h.host);
  EXPECT_TRUE(SameBytes(h.document().samples, ExpectedDocument(SetupFor(h.host, c.filter, seed, c.alt), before)));
  EXPECT_TRUE(RequestCleared(h.host));
  EXPECT_EQ(host::BuffersHeldNow(h.host), 0);
  ExpectCleanHost(h.host);
}

INSTANTIATE_TEST_SUITE_P(Runs, RunOutputTest, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

// The colour table cases that show at a glance: identity, reversed, flat.
TEST(RunOutput, ColourTableExtremesAtEightBits) {
  ScopedHost h(RandomDocument(300, 200, 4, 8, 3, 0, 5));
  host::Settings& s = h.settings();
  const std::uint8_t background[4] = {0, 255, 90, 0};
  const std::uint8_t foreground[4] = {255, 0, 90, 255};
  std::memcpy(s.background, background, 4);
  std::memcpy(s.foreground, foreground, 4);
  ASSERT_EQ(host::RunFilter(h.host, Filter::plain).finish, 0);
  const host::Document& doc = h.document();
  for (std::int32_t y = 0; y < 200; ++y)
    for (std::int32_t x = 0; x < 300; ++x) {
      const std::uint8_t n = doc.Row(0, y)[x];
      ASSERT_EQ(doc.Row(1, y)[x], 255 - n);
      ASSERT_EQ(doc.Row(2, y)[x], 90);
      ASSERT_EQ(doc.Row(3, y)[x], n);  // the fourth plane takes the noise itself
    }
}

// The same field serves every plane: at 16 bits every plane of a grey-like
// multichannel document holds the same widened samples.
TEST(RunOutput, EveryPlaneCarriesTheSamePattern) {
  ScopedHost h(RandomDocument(260, 270, 3, 16, 7, 0, 6));
  ASSERT_EQ(host::RunFilter(h.host, Filter::plain).finish, 0);
  const host::Document& doc = h.document();
  for (std::int32_t y = 0; y < 270; ++y) {
    ASSERT_EQ(std::memcmp(doc.Row(0, y), doc.Row(1, y), 520), 0);
    ASSERT_EQ(std::memcmp(doc.Row(0, y), doc.Row(2, y), 520), 0);
  }
}

}  // namespace
}  // namespace render_test
