// Whole runs through the module's entry points with the host library, and
// what the reference model expects of them.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "host/host.h"
#include "run_support.h"
#include "tests/host/faults.h"

namespace render_test {

using host::Filter;

// The module file, loaded once per test program.
inline host::Module& LoadedModule() {
  static host::Module module;
  static const std::string loaded = host::LoadModule(host::DefaultModulePath(), module).reason;
  EXPECT_EQ(loaded, "");
  return module;
}

// The seed the module recorded at its last finish; 0 with a note when none.
inline std::uint32_t RecordedSeed(host::Host* host) {
  const auto& written = host::HostLog(host).written;
  EXPECT_EQ(written.items.size(), 1u);
  if (written.items.size() != 1) return 0;
  EXPECT_EQ(written.items[0].first, kSeedKey);
  return static_cast<std::uint32_t>(written.items[0].second);
}

// Nothing done against the interface, nothing locked, every guard intact.
inline void ExpectCleanHost(host::Host* host) {
  const auto& errors = host::HostLog(host).errors;
  EXPECT_TRUE(errors.empty()) << (errors.empty() ? "" : errors.front());
  EXPECT_EQ(host::BuffersLockedNow(host), 0);
  EXPECT_EQ(host::HostLog(host).lockErrors, 0);
  EXPECT_TRUE(host::GuardsIntact(host));
  EXPECT_TRUE(host::RecordPatternIntact(host));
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
  host::Host* host;
  explicit ScopedHost(host::Document doc) : host(host::CreateHost(LoadedModule(), std::move(doc))) {}
  ~ScopedHost() { host::DestroyHost(host); }
  ScopedHost(const ScopedHost&) = delete;
  ScopedHost& operator=(const ScopedHost&) = delete;
  host::Settings& settings() { return host::HostSettings(host); }
  const host::Log& log() { return host::HostLog(host); }
  host::Document& document() { return host::HostDocument(host); }
};

}  // namespace render_test
