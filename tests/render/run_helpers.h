// Whole runs through the module's entry points with the stand-in host, and
// what the reference model expects of them.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "host/stand_in_host.h"
#include "run_support.h"
#include "tests/host/faults.h"

namespace render_test {

using standin::Filter;

// The module file, loaded once per test program.
inline standin::Module& LoadedModule() {
  static standin::Module module;
  static const std::string loaded = standin::LoadModule(standin::DefaultModulePath(), module);
  EXPECT_EQ(loaded, "");
  return module;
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
