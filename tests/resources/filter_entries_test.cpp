// The host finds both filters through their property lists and runs each one
// through the entry point its list names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "host/host.h"
#include "host/pipl_entries.h"
#include "writer_output.h"

using namespace plugin;

namespace {

// One row per filter: the enumerator that indexes `filters` in a loaded module, and the strings
// its property list must yield.
struct ExpectedFilter {
  host::Filter filter;
  const char* name;
  const char* entryName;
};

const ExpectedFilter kFilters[] = {
    {host::Filter::plain, "Orvel", "PLAIN_ORVEL_ENTRY"},
    {host::Filter::difference, "Difference Orvel", "DIFFERENCE_ORVEL_ENTRY"},
};

class FilterEntriesTest : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body but still run TearDown, so UnloadModule is
  // also called after a load that failed.
  void SetUp() override { ASSERT_EQ(host::LoadModule(host::DefaultModulePath(), module).reason, ""); }
  void TearDown() override { host::UnloadModule(module); }
  host::Module module;
};

TEST_F(FilterEntriesTest, PropertyListsGiveNamesCategoryAndEntries) {
  host::Module found;
  ASSERT_EQ(host::FindFiltersFromResources(module.library, found).reason, "");
  for (const ExpectedFilter& expected : kFilters) {
    const host::FilterInfo& info = found.filters[int(expected.filter)];
    SCOPED_TRACE(expected.name);
    EXPECT_EQ(info.name, expected.name);
    EXPECT_EQ(info.category, "Render");
    EXPECT_EQ(info.entryName, expected.entryName);
    EXPECT_EQ(reinterpret_cast<void*>(info.entry),
              reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module.library), expected.entryName)));
    // A missing export would make GetProcAddress return null, and two nulls would pass the
    // comparison above; this rules that out.
    EXPECT_NE(info.entry, nullptr);
  }
}

TEST_F(FilterEntriesTest, LoadModuleUsesTheEntriesThePropertyListsName) {
  host::Module found;
  ASSERT_EQ(host::FindFiltersFromResources(module.library, found).reason, "");
  for (const ExpectedFilter& expected : kFilters) {
    EXPECT_EQ(module.filters[int(expected.filter)].entryName, found.filters[int(expected.filter)].entryName);
    EXPECT_EQ(module.filters[int(expected.filter)].entry, found.filters[int(expected.filter)].entry);
  }
}

TEST_F(FilterEntriesTest, EachFilterRunsThroughItsListedEntry) {
  host::Module listed;
  ASSERT_EQ(host::FindFiltersFromResources(module.library, listed).reason, "");
  // The handle is copied in by hand so that CreateHost gets it along with the listed entries. The
  // fixture still owns the library and unloads it once, through `module`.
  listed.library = module.library;
  for (const ExpectedFilter& expected : kFilters) {
    SCOPED_TRACE(expected.name);
    host::Document document = host::MakeDocument(40, 24, 3, 8, 3);
    // A uniform fill, copied into `before`, gives a known starting state, so any sample the filter
    // changes shows up in the comparison after the run.
    std::memset(document.samples.data(), 0x55, document.samples.size());
    const std::vector<std::uint8_t> before = document.samples;
    host::Host* host = host::CreateHost(listed, document);
    const host::SelectorResults run = host::RunFilter(host, expected.filter);
    EXPECT_EQ(run.prepare, 0);
    EXPECT_EQ(run.start, 0);
    EXPECT_TRUE(run.continued);
    EXPECT_EQ(run.continue_, 0);
    EXPECT_TRUE(run.finished);
    EXPECT_EQ(run.finish, 0);
    // The streamed message is evaluated only when the expectation fails, that is when `errors` has
    // an entry, so front() is not reached on an empty list.
    EXPECT_TRUE(host::HostLog(host).errors.empty()) << host::HostLog(host).errors.front();
    EXPECT_FALSE(host::HostLog(host).delivered.empty());
    EXPECT_NE(host::HostDocument(host).samples, before);  // the filter wrote its tiles
    // Asked before DestroyHost, while the host still exists: the filter itself must have given
    // back each buffer by the end of its run.
    EXPECT_EQ(host::BuffersHeldNow(host), 0);
    host::DestroyHost(host);
  }
}

// The host's reading of a property list, on damaged copies of the real one.
TEST(FilterPropertiesTest, DamagedListsAreRefusedWithoutReadingPastTheEnd) {
  const resource_reader::Bytes good = WriterOutput("PIPL", 16000);
  host::FilterInfo info;
  ASSERT_EQ(host::ReadFilterProperties(good.data(), good.size(), info).reason, "");
  EXPECT_EQ(info.name, "Orvel");
  EXPECT_EQ(info.category, "Render");
  EXPECT_EQ(info.entryName, "PLAIN_ORVEL_ENTRY");

  // Every truncation: each read stays inside the copy (a heap block of exactly
  // that size) and the list is refused.
  for (std::size_t size = 0; size < good.size(); ++size) {
    // At size 0 this is an empty vector, whose data() may be null, so the reader meets that case
    // too.
    std::vector<std::uint8_t> cut(good.begin(), good.begin() + std::ptrdiff_t(size));
    host::FilterInfo partial;
    EXPECT_NE(host::ReadFilterProperties(cut.data(), cut.size(), partial).reason, "") << size;
  }

  // A length that points past the end.
  std::vector<std::uint8_t> badLength = good;
  // A leading word of 2 bytes and two 4-byte numbers put the first property at offset 10; its
  // vendor, key and id take 12 more, so its length starts at 22. Setting the two low bytes makes
  // that length at least 65535.
  badLength[10 + 12] = 0xFF;
  badLength[10 + 13] = 0xFF;
  host::FilterInfo unused;
  EXPECT_NE(host::ReadFilterProperties(badLength.data(), badLength.size(), unused).reason, "");
}

}  // namespace
