// Seeded random runs: areas (empty and inverted ones included), depths,
// modes, plane counts, colours, styles, recorded parameters, abort points
// and injected failures, through all selectors in host order and in odd
// orders. Every case must leave no guard touched, no buffer locked or held,
// only result codes the module can give, and, wherever a run completed, the
// reference model's output. ORVEL_ROBUSTNESS_CASES sets the case count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <set>
#include <sstream>

#include "run_helpers.h"

namespace render_test {
namespace {

std::int32_t CaseCount() {
  if (const char* text = std::getenv("ORVEL_ROBUSTNESS_CASES")) return std::max(1, std::atoi(text));
#if defined(_WIN32)
  return 1000;  // wine runs the tests serially
#elif defined(__SANITIZE_ADDRESS__)
  return 1500;
#else
  return 3000;
#endif
}

struct Case {
  Filter filter;
  std::int32_t width, height, planes, bits, padding;
  std::int16_t colorMode;
  standin::Rect area;
  bool hostOrder;
  std::vector<std::pair<Filter, std::int16_t>> selectors;  // odd orders only
  std::string Describe() const {
    std::ostringstream os;
    os << (filter == Filter::plain ? "plain" : "difference") << " doc " << width << "x" << height << "x" << planes
       << " bits " << bits << " mode " << colorMode << " area " << area.top << "," << area.left << "," << area.bottom
       << "," << area.right << (hostOrder ? " host order" : " odd order");
    for (auto [f, s] : selectors) os << " " << (f == Filter::plain ? "p" : "d") << s;
    return os.str();
  }
};

std::int16_t Int16In(std::mt19937& rng, std::int32_t low, std::int32_t high) {
  return static_cast<std::int16_t>(std::uniform_int_distribution<std::int32_t>(low, high)(rng));
}
std::int32_t IntIn(std::mt19937& rng, std::int32_t low, std::int32_t high) {
  return std::uniform_int_distribution<std::int32_t>(low, high)(rng);
}
bool Chance(std::mt19937& rng, double p) { return std::bernoulli_distribution(p)(rng); }

// A filter area: mostly inside the document, sometimes empty, sometimes
// inverted anywhere in the int16 range (kept narrow enough to synthesise quickly).
standin::Rect RandomArea(std::mt19937& rng, std::int32_t width, std::int32_t height) {
  const std::int32_t kind = IntIn(rng, 0, 9);
  if (kind == 0) return {0, 0, std::int16_t(height), std::int16_t(width)};
  if (kind == 1) {  // empty: one extent zero
    const std::int16_t top = Int16In(rng, 0, height), left = Int16In(rng, 0, width);
    return Chance(rng, 0.5) ? standin::Rect{top, left, top, Int16In(rng, left, width)}
                            : standin::Rect{top, left, Int16In(rng, top, height), left};
  }
  if (kind == 2) {  // inverted, possibly far outside the document
    const std::int16_t top = Int16In(rng, -32768, 32767), left = Int16In(rng, -32768, 32767);
    const std::int16_t bottom = Int16In(rng, std::max(-32768, top - 3000), top);
    const std::int16_t right = Chance(rng, 0.5) ? Int16In(rng, std::max(-32768, left - 3000), left)
                                                : Int16In(rng, left, std::min(32767, left + 2000));
    return {top, left, bottom, right};
  }
  const std::int16_t top = Int16In(rng, 0, height - 1), left = Int16In(rng, 0, width - 1);
  return {top, left, Int16In(rng, top + 1, height), Int16In(rng, left + 1, width)};
}

std::int32_t SmallExtent(std::mt19937& rng) { return Chance(rng, 0.8) ? IntIn(rng, 1, 140) : IntIn(rng, 141, 600); }

class Robustness : public ::testing::Test {};

TEST_F(Robustness, RandomRunsKeepTheHostIntact) {
  const std::int32_t cases = CaseCount();
  const std::int16_t kAllocationError = -26000, kReadError = -1801, kWriteError = -1901;
  const std::int16_t modes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 99};
  const std::int32_t depths[] = {8, 8, 16, 16, 32, 32, 24, 0};
  std::int32_t completed = 0;
  for (std::int32_t i = 0; i < cases; ++i) {
    std::mt19937 rng(0x0A5E1u + std::uint32_t(i));
    Case c;
    c.filter = Chance(rng, 0.5) ? Filter::plain : Filter::difference;
    c.width = SmallExtent(rng);
    c.height = SmallExtent(rng);
    c.planes = Chance(rng, 0.9) ? IntIn(rng, 1, 4) : IntIn(rng, 5, 8);
    c.bits = depths[IntIn(rng, 0, 7)];
    c.colorMode = modes[IntIn(rng, 0, 11)];
    c.padding = Chance(rng, 0.5) ? 0 : IntIn(rng, 1, 9);
    c.area = RandomArea(rng, c.width, c.height);
    c.hostOrder = Chance(rng, 0.7);
    if (!c.hostOrder) {
      const std::int16_t pool[] = {0, 1, 2, 3, 3, 4, 4, 4, 5, 5, -1, 6};
      for (std::int32_t n = IntIn(rng, 1, 7); n > 0; --n)
        c.selectors.emplace_back(Chance(rng, 0.5) ? Filter::plain : Filter::difference, pool[IntIn(rng, 0, 11)]);
    }
    SCOPED_TRACE(::testing::Message() << "case " << i << ": " << c.Describe());

    const std::int32_t docBits = c.bits == 8 || c.bits == 16 || c.bits == 32 ? c.bits : 8;
    // Row padding in whole samples, as every host's row stride is.
    standin::Document doc = RandomDocument(c.width, c.height, c.planes, docBits, c.colorMode, c.padding * (docBits / 8),
                                           std::uint32_t(rng()));
    doc.bitsPerSample = c.bits;
    const standin::Document before = doc;
    ScopedHost h(std::move(doc));
    standin::Settings& s = h.settings();
    s.filterArea = c.area;
    for (auto& b : s.background) b = std::uint8_t(rng());
    for (auto& b : s.foreground) b = std::uint8_t(rng());
    s.altDown = Chance(rng, 0.5);
    s.tickCount = std::uint32_t(rng());
    s.delivery = Chance(rng, 0.5) ? standin::TileDelivery::inPlace : standin::TileDelivery::guardedCopy;
    s.faults.moveGlobals = Chance(rng, 0.3);
    if (Chance(rng, 0.3)) {
      s.recorded.present = true;
      const std::int32_t kind = IntIn(rng, 0, 3);
      if (kind >= 1) s.recorded.items.emplace_back(kSeedKey, std::int32_t(rng()));
      if (kind >= 2) s.recorded.items.emplace_back(0x4F746872u, 1);
      if (kind == 3) s.recorded.items.emplace_back(kSeedKey, std::int32_t(rng()));
      s.recorded.replayMode = std::int16_t(IntIn(rng, 0, 2));
    }
    if (Chance(rng, 0.15)) {
      s.faults.failAllocation = IntIn(rng, 1, 4);
      s.faults.allocationError = kAllocationError;
    }
    if (Chance(rng, 0.2)) {
      s.faults.stopAtAbortPoll = IntIn(rng, 1, 30);
    }
    if (Chance(rng, 0.05)) {
      s.faults.readIntegerError = kReadError;
    }
    if (Chance(rng, 0.05)) s.faults.writeIntegerError = kWriteError;

    const std::set<std::int16_t> startCodes = {0, 1, kAllocationError, kReadError, -108, -30101};
    const std::set<std::int16_t> finishCodes = {0, kWriteError};
    auto allowed = [&](std::int16_t selector, std::int16_t code) {
      switch (selector) {
        case 0:
        case 1:
        case 2:
          return code == 0;
        case 3:
          return startCodes.count(code) == 1;
        case 4:
          return code == 0 || code == 1;
        case 5:
          return finishCodes.count(code) == 1;
        default:
          return code == -30100;
      }
    };
    auto call = [&](Filter filter, std::int16_t selector) {
      const std::int16_t code = standin::CallSelector(h.host, filter, selector);
      EXPECT_TRUE(allowed(selector, code)) << "selector " << selector << " answered " << code;
      EXPECT_EQ(standin::BuffersLockedNow(h.host), 0) << "after selector " << selector;
      return code;
    };

    bool complete = false;
    if (c.hostOrder) {
      call(c.filter, standin::kPrepare);
      const std::int16_t start = call(c.filter, standin::kStart);
      if (start == 0) {
        const std::int16_t proceed = call(c.filter, standin::kContinue);
        complete = proceed == 0;
        if (complete) {
          EXPECT_TRUE(RequestCleared(h.host));
          const GlobalsNow g = ReadGlobalsNow(h.host);
          EXPECT_EQ(g.progressDone, g.progressTotal);
        }
      } else {
        EXPECT_TRUE(h.log().delivered.empty());
        EXPECT_EQ(h.document().samples, before.samples);
      }
      call(c.filter, standin::kFinish);
      EXPECT_TRUE(h.log().errors.empty()) << h.log().errors.front();
    } else {
      for (auto [filter, selector] : c.selectors) call(filter, selector);
      call(c.filter, standin::kFinish);
      for (const std::string& e : h.log().errors) EXPECT_EQ(e, "tile request outside the document");
    }
    // Progress never goes back within a walk and stays within the total.
    const auto& progress = h.log().progress;
    if (c.hostOrder) {
      for (std::size_t k = 1; k < progress.size(); ++k) EXPECT_GE(progress[k].first, progress[k - 1].first);
    }
    for (auto [done, total] : progress) EXPECT_LE(done, total);

    EXPECT_EQ(standin::BuffersHeldNow(h.host), 0);
    EXPECT_EQ(h.log().lockErrors, 0);
    EXPECT_TRUE(standin::GuardsIntact(h.host));
    EXPECT_TRUE(standin::RecordPatternIntact(h.host));
    if (complete) {
      ++completed;
      const std::uint32_t seed = ReadGlobalsNow(h.host).seed;
      const bool empty = c.area.bottom <= c.area.top || c.area.right <= c.area.left;
      const standin::Document& now = h.document();
      if (empty)
        EXPECT_TRUE(SameBytes(now.samples, before.samples));
      else
        EXPECT_TRUE(SameBytes(now.samples, ExpectedDocument(SetupFor(h.host, c.filter, seed, s.altDown), before)));
    }
    if (HasFailure()) break;  // one case's report is enough
  }
  if (!HasFailure()) {
    EXPECT_GT(completed, cases / 4);
  }
}

}  // namespace
}  // namespace render_test
