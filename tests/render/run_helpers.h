// Whole runs through the module's entry points with the stand-in host, and
// what the reference model expects of them.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "globals_view.h"
#include "host_abi/filter_globals.h"
#include "render_reference.h"
#include "stand_in_host.h"

namespace render_test {

using standin::Filter;

// The module file, loaded once per test program.
inline standin::Module& LoadedModule() {
  static standin::Module module;
  static const std::string loaded = standin::LoadModule(standin::DefaultModulePath(), module);
  EXPECT_EQ(loaded, "");
  return module;
}

constexpr std::uint32_t kSeedKey = 0x466C5273;

// A document whose every byte (row padding included) is random, with samples
// on the depth's scale: 16-bit ones anywhere in 0..65535, floats in −0.5..1.5.
inline standin::Document RandomDocument(std::int32_t width, std::int32_t height, std::int32_t planes, std::int32_t bits,
                                        std::int16_t mode, std::int32_t padding, std::uint32_t seed) {
  standin::Document doc = standin::MakeDocument(width, height, planes, bits, mode, padding);
  std::mt19937 rng(seed);
  for (auto& b : doc.samples) b = static_cast<std::uint8_t>(rng());
  if (bits == 32) {
    std::uniform_real_distribution<float> value(-0.5f, 1.5f);
    for (std::int32_t p = 0; p < planes; ++p)
      for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x) {
          const float v = value(rng);
          std::memcpy(doc.Row(p, y) + 4 * std::size_t(x), &v, 4);
        }
  }
  return doc;
}

inline ref::RunSetup SetupFor(standin::Host* host, Filter filter, std::uint32_t seed, bool alt) {
  const standin::Settings& s = standin::HostSettings(host);
  const standin::Document& doc = standin::HostDocument(host);
  ref::RunSetup setup;
  setup.filter = filter == Filter::plain ? ref::RunFilterKind::plain : ref::RunFilterKind::difference;
  setup.bitsPerSample = doc.bitsPerSample;
  setup.colorMode = doc.colorMode;
  setup.planes = doc.planes;
  setup.top = s.filterArea.top;
  setup.left = s.filterArea.left;
  setup.bottom = s.filterArea.bottom;
  setup.right = s.filterArea.right;
  std::memcpy(setup.background, s.background, 4);
  std::memcpy(setup.foreground, s.foreground, 4);
  setup.seed = seed;
  setup.style = alt ? 1 : 0;
  return setup;
}

// The document as a complete run with this seed and style leaves it.
inline std::vector<std::uint8_t> ExpectedDocument(const ref::RunSetup& setup, const standin::Document& before) {
  std::vector<std::uint8_t> expected = before.samples;
  const ref::StartField field = ref::FieldForRun(setup);
  ref::ApplyRun(setup, field, ref::Raster{expected.data(), before.height, before.rowStride});
  return expected;
}

// The seed the module recorded at its last finish; 0 with a note when none.
inline std::uint32_t RecordedSeed(standin::Host* host) {
  const auto& written = standin::HostLog(host).written;
  EXPECT_EQ(written.items.size(), 1u);
  if (written.items.size() != 1) return 0;
  EXPECT_EQ(written.items[0].first, kSeedKey);
  return static_cast<std::uint32_t>(written.items[0].second);
}

// Nothing done against the interface, nothing locked, every guard intact.
inline void ExpectCleanHost(standin::Host* host) {
  const auto& errors = standin::HostLog(host).errors;
  EXPECT_TRUE(errors.empty()) << (errors.empty() ? "" : errors.front());
  EXPECT_EQ(standin::BuffersLockedNow(host), 0);
  EXPECT_EQ(standin::HostLog(host).lockErrors, 0);
  EXPECT_TRUE(standin::GuardsIntact(host));
  EXPECT_TRUE(standin::RecordPatternIntact(host));
}

// A byte-for-byte comparison that reports the first difference only.
inline ::testing::AssertionResult SameBytes(const std::vector<std::uint8_t>& actual,
                                            const std::vector<std::uint8_t>& expected) {
  if (actual.size() != expected.size()) return ::testing::AssertionFailure() << "sizes differ";
  for (std::size_t i = 0; i < actual.size(); ++i)
    if (actual[i] != expected[i])
      return ::testing::AssertionFailure()
             << "first difference at byte " << i << ": " << int(actual[i]) << " instead of " << int(expected[i]);
  return ::testing::AssertionSuccess();
}

// The request fields of the host record, as the module last wrote them.
struct RequestBytes {
  std::uint8_t bytes[24];
  bool operator==(const RequestBytes&) const = default;
};
inline RequestBytes Request(standin::Host* host) {
  RequestBytes r;
  std::memcpy(r.bytes, standin::RecordBytes(host) + 64, sizeof r.bytes);
  return r;
}
inline bool RequestCleared(standin::Host* host) { return Request(host) == RequestBytes{}; }

// The module's globals as they are now.
inline GlobalsNow ReadGlobalsNow(standin::Host* host) { return ReadGlobalsBlock(standin::GlobalsBlock(host)); }

// A host over a document, destroyed with the test.
struct ScopedHost {
  standin::Host* host;
  explicit ScopedHost(standin::Document doc) : host(standin::CreateHost(LoadedModule(), std::move(doc))) {}
  ~ScopedHost() { standin::DestroyHost(host); }
  ScopedHost(const ScopedHost&) = delete;
  ScopedHost& operator=(const ScopedHost&) = delete;
  standin::Settings& settings() { return standin::HostSettings(host); }
  const standin::Log& log() { return standin::HostLog(host); }
  standin::Document& document() { return standin::HostDocument(host); }
};

}  // namespace render_test
