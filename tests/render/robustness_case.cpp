/*
 * Turns a stream of choices into one filter run, carries it out in a test host and reports the
 * first broken rule as text, or an empty string when none broke. DrawCase settles the document
 * shape, area, selector order, settings and faults before the module is called. RunCase builds the
 * document, keeps a copy, hands the original to the host and calls the selectors, ending with
 * finish. Each answer is checked at once through Allowed; leaks, guards and progress are checked
 * at the end. Only a completed host-order run is compared with the reference model.
 */
#include "robustness_case.h"

#include <algorithm>
#include <set>
#include <sstream>

#include "run_support.h"
#include "tests/host/faults.h"

namespace render_test {

namespace {

// A filter area: mostly inside the document, sometimes empty, sometimes
// inverted anywhere in the int16 range (kept narrow enough to synthesise quickly).
host::Rect DrawArea(Choices& c, std::int32_t width, std::int32_t height) {
  // Bounds passed in must already fit int16, which is why the far-off areas below are clamped
  // first.
  auto in16 = [&](std::int32_t low, std::int32_t high) { return std::int16_t(c.IntIn(low, high)); };
  const std::int32_t kind = c.IntIn(0, 9);
  if (kind == 0) return {0, 0, std::int16_t(height), std::int16_t(width)};
  if (kind == 1) {  // empty: one extent zero
    const std::int16_t top = in16(0, height), left = in16(0, width);
    return c.Chance(0.5) ? host::Rect{top, left, top, in16(left, width)}
                         : host::Rect{top, left, in16(top, height), left};
  }
  if (kind == 2) {  // inverted, possibly far outside the document
    const std::int16_t top = in16(-32768, 32767), left = in16(-32768, 32767);
    // Bottom never exceeds top, so this kind has no rows even when right lies beyond left. For top
    // = -32000 the clamp gives a bottom from -32768 to -32000.
    const std::int16_t bottom = in16(std::max(-32768, top - 3000), top);
    const std::int16_t right =
        c.Chance(0.5) ? in16(std::max(-32768, left - 3000), left) : in16(left, std::min(32767, left + 2000));
    return {top, left, bottom, right};
  }
  const std::int16_t top = in16(0, height - 1), left = in16(0, width - 1);
  // At least one row and one column: bottom starts at top + 1. Braced initialisers run left to
  // right, so bottom is drawn before right.
  return {top, left, in16(top + 1, height), in16(left + 1, width)};
}

std::int32_t SmallExtent(Choices& c) { return c.Chance(0.8) ? c.IntIn(1, 140) : c.IntIn(141, 600); }

}  // namespace

std::string RobustnessCase::Describe() const {
  const host::Rect& area = settings.filterArea;
  std::ostringstream os;
  os << (filter == host::Filter::plain ? "plain" : "difference") << " doc " << width << "x" << height << "x" << planes
     << " bits " << bits << " mode " << colorMode << " area " << area.top << "," << area.left << "," << area.bottom
     << "," << area.right << (hostOrder ? " host order" : " odd order");
  // Prints, for example, " p3 d4" for start on plain and then continue on difference. The list is
  // empty in host order.
  for (auto [f, s] : selectors) os << " " << (f == host::Filter::plain ? "p" : "d") << s;
  return os.str();
}

RobustnessCase DrawCase(Choices& c, std::int32_t maxPixels) {
  static constexpr std::int16_t kModes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 99};
  static constexpr std::int32_t kDepths[] = {8, 8, 16, 16, 32, 32, 24, 0};
  RobustnessCase k;
  k.filter = c.Chance(0.5) ? host::Filter::plain : host::Filter::difference;
  k.width = SmallExtent(c);
  k.height = SmallExtent(c);
  // Caps the cost by shortening the height, never below one row: 600 x 500 with a limit of 40000
  // becomes 600 x 66. This has to precede DrawArea, which takes the final extents.
  if (k.width * k.height > maxPixels) k.height = std::max(1, maxPixels / k.width);
  k.planes = c.Chance(0.9) ? c.IntIn(1, 4) : c.IntIn(5, 8);
  k.bits = kDepths[c.IntIn(0, 7)];
  k.colorMode = kModes[c.IntIn(0, 11)];
  k.padding = c.Chance(0.5) ? 0 : c.IntIn(1, 9);
  host::Settings& s = k.settings;
  s.filterArea = DrawArea(c, k.width, k.height);
  k.hostOrder = c.Chance(0.7);
  if (!k.hostOrder) {
    static constexpr std::int16_t kPool[] = {0, 1, 2, 3, 3, 4, 4, 4, 5, 5, -1, 6};
    // The filter is drawn anew for each call, so one sequence can mix both filters. Repeated pool
    // entries make start and continue more frequent; -1 and 6 must be answered with
    // kResultBadSelector.
    for (std::int32_t n = c.IntIn(1, 7); n > 0; --n) {
      const host::Filter filter = c.Chance(0.5) ? host::Filter::plain : host::Filter::difference;
      k.selectors.emplace_back(filter, kPool[c.IntIn(0, 11)]);
    }
  }
  k.documentSeed = c.Bits();
  for (auto& b : s.background) b = std::uint8_t(c.Bits());
  for (auto& b : s.foreground) b = std::uint8_t(c.Bits());
  s.altDown = c.Chance(0.5);
  s.tickCount = c.Bits();
  s.delivery = c.Chance(0.5) ? host::TileDelivery::inPlace : host::TileDelivery::guardedCopy;
  s.moveGlobals = c.Chance(0.3);
  if (c.Chance(0.3)) {
    s.recorded.present = true;
    // The kinds build on each other: 0 leaves the record present but without items, 1 adds a seed,
    // 2 adds a second key, and 3 adds the seed key again with another value.
    const std::int32_t kind = c.IntIn(0, 3);
    if (kind >= 1) s.recorded.items.emplace_back(kSeedKey, std::int32_t(c.Bits()));
    if (kind >= 2) s.recorded.items.emplace_back(0x4F746872u, 1);
    if (kind == 3) s.recorded.items.emplace_back(kSeedKey, std::int32_t(c.Bits()));
    s.recorded.replayMode = std::int16_t(c.IntIn(0, 2));
  }
  host::Faults faults;
  if (c.Chance(0.15)) {
    faults.failAllocation = c.IntIn(1, 4);
    faults.allocationError = kInjectedAllocationError;
  }
  if (c.Chance(0.2)) faults.stopAtAbortPoll = c.IntIn(1, 30);
  if (c.Chance(0.05)) faults.readIntegerError = kInjectedReadError;
  if (c.Chance(0.05)) faults.writeIntegerError = kInjectedWriteError;
  s.failService = host::Failing(faults);
  return k;
}

namespace {

// Judges by selector and code alone, without knowing which faults the case drew. Injected
// allocation and read errors may surface only from start, the write error only from finish.
bool Allowed(std::int16_t selector, std::int16_t code) {
  static const std::set<std::int16_t> kStartCodes = {
      0, 1, kInjectedAllocationError, kInjectedReadError, host::kResultOutOfMemory, host::kResultBadDepth};
  switch (selector) {
    case 0:
    case 1:
    case 2:
      return code == 0;
    case 3:
      return kStartCodes.count(code) == 1;
    case 4:
      return code == 0 || code == 1;
    case 5:
      return code == 0 || code == kInjectedWriteError;
    default:
      return code == host::kResultBadSelector;
  }
}

// Destroys the host on leaving RunCase. A copy would destroy it twice.
struct HostOwner {
  host::Host* host;
  ~HostOwner() { host::DestroyHost(host); }
};

// An empty result means equal. Sizes are compared first, so the loop can index both vectors.
std::string FirstDifference(const std::vector<std::uint8_t>& actual, const std::vector<std::uint8_t>& expected) {
  if (actual.size() != expected.size()) return "sizes differ";
  for (std::size_t i = 0; i < actual.size(); ++i) {
    if (actual[i] != expected[i]) {
      return "first difference at byte " + std::to_string(i) + ": " + std::to_string(actual[i]) + " instead of " +
             std::to_string(expected[i]);
    }
  }
  return "";
}

}  // namespace

std::string RunCase(const host::Module& module, const RobustnessCase& c, bool& completed) {
  completed = false;
  // Depths 24 and 0 have no sample layout here, so their documents are built with 8-bit samples.
  const std::int32_t docBits = c.bits == 8 || c.bits == 16 || c.bits == 32 ? c.bits : 8;
  // Row padding in whole samples, as every host's row stride is.
  host::Document doc =
      RandomDocument(c.width, c.height, c.planes, docBits, c.colorMode, c.padding * (docBits / 8), c.documentSeed);
  // Set after building, so that the host presents the drawn depth, even an odd one. The copy below
  // must come before the document is moved into the host.
  doc.bitsPerSample = c.bits;
  const host::Document before = doc;
  HostOwner h{host::CreateHost(module, std::move(doc))};
  host::Settings& s = host::HostSettings(h.host);
  s = c.settings;
  const host::Log& log = host::HostLog(h.host);

  std::string problem;
  // Keeps the first problem only, since later ones are often its consequences.
  auto note = [&](const std::string& what) {
    if (problem.empty()) problem = what;
  };
  auto call = [&](host::Filter filter, std::int16_t selector) {
    const std::int16_t code = host::CallSelector(h.host, filter, selector);
    const std::string after = "after selector " + std::to_string(selector);
    if (!Allowed(selector, code)) note("selector " + std::to_string(selector) + " answered " + std::to_string(code));
    if (host::BuffersLockedNow(h.host) != 0) note("a buffer is locked " + after);
    return code;
  };

  if (c.hostOrder) {
    call(c.filter, host::kPrepare);
    const std::int16_t start = call(c.filter, host::kStart);
    if (start == 0) {
      // An answer of 1 is allowed but leaves completed false, which skips the comparison with the
      // model.
      completed = call(c.filter, host::kContinue) == 0;
      if (completed) {
        if (!RequestCleared(h.host)) note("the tile request is not cleared after a complete run");
        const GlobalsNow g = ReadGlobalsNow(h.host);
        if (g.progressDone != g.progressTotal) note("progress did not reach its total");
      }
    } else {
      // A start that fails for whatever reason must not have touched the document.
      if (!log.delivered.empty()) note("a tile was delivered after a failed start");
      if (host::HostDocument(h.host).samples != before.samples) note("the document changed after a failed start");
    }
    call(c.filter, host::kFinish);
    if (!log.errors.empty()) note("host error: " + log.errors.front());
  } else {
    for (auto [filter, selector] : c.selectors) call(filter, selector);
    // A closing finish, whatever was drawn, makes the check for held buffers below meaningful.
    call(c.filter, host::kFinish);
    for (const std::string& e : log.errors) {
      // Calls out of order may request tiles outside the document, so that one host error is
      // tolerated here, but not in host order.
      if (e != "tile request outside the document") note("host error: " + e);
    }
  }
  // Progress never goes back within a walk and stays within the total.
  const auto& progress = log.progress;
  // Skipped for drawn orders, where a repeated start may begin the count again.
  for (std::size_t k = 1; c.hostOrder && k < progress.size(); ++k) {
    if (progress[k].first < progress[k - 1].first) note("progress went back");
  }
  for (auto [done, total] : progress) {
    if (done > total) note("progress beyond its total");
  }
  if (host::BuffersHeldNow(h.host) != 0) note("buffers still held at the end");
  if (log.lockErrors != 0) note("lock errors");
  if (!host::GuardsIntact(h.host)) note("guard bytes overwritten");
  if (!host::RecordPatternIntact(h.host)) note("unused host record bytes changed");
  if (completed) {
    // The seed may come from the recorded settings or elsewhere, so the model takes the one the
    // module used. It is read after finish and relies on the globals still holding it.
    const std::uint32_t seed = ReadGlobalsNow(h.host).seed;
    const host::Rect& area = c.settings.filterArea;
    // Inverted areas count as empty too, and must leave all samples as they were.
    const bool empty = area.bottom <= area.top || area.right <= area.left;
    const host::Document& now = host::HostDocument(h.host);
    const std::string difference =
        empty ? FirstDifference(now.samples, before.samples)
              : FirstDifference(now.samples, ExpectedDocument(SetupFor(h.host, c.filter, seed, s.altDown), before));
    if (!difference.empty()) note("not the reference model's output: " + difference);
  }
  return problem;
}

}  // namespace render_test
