// The two terminology resources, parsed field by field with no padding.
#include <gtest/gtest.h>

#include <string>

#include "resource_reader.h"
#include "writer_output.h"

using namespace plugin;

namespace {

using resource_reader::Bytes;
using resource_reader::ParseTerminology;
using resource_reader::Terminology;

// Holds what differs between the two resources; every other expected value is written into the
// test body.
struct ExpectedTerminology {
  int id;
  std::string eventName;
  std::string eventCode;
};

class TerminologyTest : public ::testing::TestWithParam<ExpectedTerminology> {};

// Checks each parsed field, then the total size, for both resources.
TEST_P(TerminologyTest, EveryFieldAndNothingAfterTheLast) {
  const ExpectedTerminology& expected = GetParam();
  // An unknown type or id yields no bytes, which the failed check below catches.
  const Bytes bytes = WriterOutput("AETE", expected.id);
  const Terminology t = ParseTerminology(bytes);
  // Must come first: failed reads return zeros and empty strings, which many of the expectations
  // below would accept.
  ASSERT_FALSE(t.failed);
  EXPECT_EQ(t.endOffset, bytes.size());
  EXPECT_EQ(t.leadingWord, 1);
  EXPECT_EQ(t.majorVersion, 1);
  EXPECT_EQ(t.minorVersion, 0);
  EXPECT_EQ(t.language, 0);
  EXPECT_EQ(t.script, 0);
  EXPECT_EQ(t.suiteCount, 1);
  EXPECT_EQ(t.suiteName, "$$$/AETE/Common/Kestrum=Kestrum");
  EXPECT_EQ(t.suiteDescription, "");
  // 10 header bytes, 1 + 31 for the suite name and 1 for the empty description make 43.
  EXPECT_EQ(t.suiteCodeOffset, 43u);
  EXPECT_EQ(t.suiteCode, "KSTM");
  EXPECT_EQ(t.suiteLevel, 0);
  EXPECT_EQ(t.suiteVersion, 0);
  EXPECT_EQ(t.eventCount, 1);
  EXPECT_EQ(t.eventName, expected.eventName);
  EXPECT_EQ(t.eventDescription, "");
  EXPECT_EQ(t.eventClass, "Fltr");
  EXPECT_EQ(t.eventCode, expected.eventCode);
  EXPECT_EQ(t.replyType, "null");
  EXPECT_EQ(t.replyDescription, "");
  EXPECT_EQ(t.replyFlags, 0);
  EXPECT_EQ(t.directType, "#ImR");
  EXPECT_EQ(t.directDescription, "");
  EXPECT_EQ(t.directFlags, 0xB000);
  EXPECT_EQ(t.otherParameters, 0);
  EXPECT_EQ(t.classes, 0);
  EXPECT_EQ(t.comparisonOperators, 0);
  EXPECT_EQ(t.enumerations, 0);
  // Six fixed words and bytes, the strings with their length bytes, six codes,
  // nine 16-bit words after the header: nothing else.
  EXPECT_EQ(bytes.size(), 10 + (1 + 31) + 1 + 4 + 6 + (1 + expected.eventName.size()) + 1 + 12 + 1 + 2 + 4 + 1 + 10);
}

TEST_P(TerminologyTest, SuiteCodeFollowsTheEmptyDescriptionDirectly) {
  const Bytes bytes = WriterOutput("AETE", GetParam().id);
  // Stops the test before the indexing below could run past the end.
  ASSERT_GE(bytes.size(), 47u);
  EXPECT_EQ(bytes[42], 0);  // the empty description: one zero byte
  // Compares the raw bytes, so the stored order is checked without relying on ReadCode, which
  // would return "KSTM".
  EXPECT_EQ(std::string(bytes.begin() + 43, bytes.begin() + 47), "MTSK");
}

// The ids become the test name suffixes, so they must stay distinct.
INSTANTIATE_TEST_SUITE_P(Filters, TerminologyTest,
                         ::testing::Values(ExpectedTerminology{128, "$$$/AETE/Orvel=Orvel", "Orvl"},
                                           ExpectedTerminology{129, "$$$/AETE/DifferenceOrvel=Difference Orvel",
                                                               "DfrO"}),
                         [](const auto& info) { return std::to_string(info.param.id); });

TEST(TerminologiesTest, DifferOnlyInEventNameAndCode) {
  const Bytes plain = WriterOutput("AETE", 128);
  const Bytes difference = WriterOutput("AETE", 129);
  Terminology a = ParseTerminology(plain);
  Terminology b = ParseTerminology(difference);
  // Also stops on missing resources, before their bytes are indexed.
  ASSERT_FALSE(a.failed || b.failed);
  EXPECT_NE(a.eventName, b.eventName);
  EXPECT_NE(a.eventCode, b.eventCode);

  // Byte level: replacing the plain event's name and code by the difference
  // event's gives the difference resource exactly.
  const std::size_t nameAt = 53;  // after the suite code, level, version and event count
  // Confirms that the fixed offset really lands on the length byte of the event name.
  ASSERT_EQ(plain[nameAt], a.eventName.size());
  Bytes rebuilt(plain.begin(), plain.begin() + std::ptrdiff_t(nameAt));
  rebuilt.push_back(std::uint8_t(b.eventName.size()));
  rebuilt.insert(rebuilt.end(), b.eventName.begin(), b.eventName.end());
  // For the plain name of 20 characters this is 53 + 1 + 20 = 74.
  const std::size_t afterName = nameAt + 1 + a.eventName.size();
  // These five bytes are the same in both: the empty event description's length byte and the
  // four-byte event class.
  rebuilt.insert(rebuilt.end(), plain.begin() + std::ptrdiff_t(afterName),
                 plain.begin() + std::ptrdiff_t(afterName + 5));
  // Codes are stored last character first, so the parsed code is written backwards.
  for (int i = 3; i >= 0; --i) rebuilt.push_back(std::uint8_t(b.eventCode[std::size_t(i)]));
  // Resumes after the 5 copied bytes and the 4 of the plain event code, which is left out.
  rebuilt.insert(rebuilt.end(), plain.begin() + std::ptrdiff_t(afterName + 9), plain.end());
  EXPECT_EQ(rebuilt, difference);
}

}  // namespace
