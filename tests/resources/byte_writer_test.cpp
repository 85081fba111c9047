// The writer's field kinds, one by one, with the padding edge cases.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "resources/byte_writer.h"
#include "resources/filter_descriptions.h"

using namespace plugin;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Runs the write functions on fresh ResourceBytes objects and compares the result with expected
// bytes. Written copies just the first size bytes, leaving out the unused rest of the buffer.
// Errors show up in the failed flag, which stays readable after the call, so a caller can write
// several fields and look at it once.
Bytes Written(const ResourceBytes& out) { return Bytes(out.bytes.begin(), out.bytes.begin() + out.size); }

Bytes WithNuls(const std::string& head, std::size_t nuls) {
  Bytes out(head.begin(), head.end());
  out.insert(out.end(), nuls, 0);
  return out;
}

TEST(ByteWriterTest, IntegersAreLittleEndian) {
  ResourceBytes out;
  // The second value follows at offset 2 with no gap, so integers are not aligned.
  WriteInt16(out, 0xB000);
  WriteInt32(out, 0x00040000);
  EXPECT_EQ(Written(out), (Bytes{0x00, 0xB0, 0x00, 0x00, 0x04, 0x00}));
}

TEST(ByteWriterTest, CodesRunLastCharacterFirst) {
  ResourceBytes out;
  WriteCode(out, FourCharCode("7XQR"));
  WriteCode(out, FourCharCode("#ImR"));
  EXPECT_EQ(Written(out), (Bytes{'R', 'Q', 'X', '7', 'R', 'm', 'I', '#'}));
}

// Both totals are multiples of 4 but differ in rule. "abc" with its length byte is exactly 4 and
// gets no padding, while "abc" with its NUL is also 4 and still grows to 8.
struct PaddingCase {
  std::string text;
  std::size_t padded;      // length-prefixed: total bytes
  std::size_t terminated;  // NUL-terminated: total bytes
};

class PaddingTest : public ::testing::TestWithParam<PaddingCase> {};

TEST_P(PaddingTest, PascalStringPadsOnlyToTheNextMultipleOf4) {
  const PaddingCase& c = GetParam();
  ResourceBytes out;
  WritePaddedPascalString(out, c.text);
  EXPECT_FALSE(out.failed);
  // The first byte is the text's length. The subtraction is unsigned, so padded must be at least
  // the text length plus 1.
  EXPECT_EQ(Written(out), WithNuls(std::string(1, char(c.text.size())) + c.text, c.padded - 1 - c.text.size()));
}

TEST_P(PaddingTest, TerminatedStringGetsOneToFourFurtherNuls) {
  const PaddingCase& c = GetParam();
  ResourceBytes out;
  WritePaddedCString(out, c.text);
  EXPECT_FALSE(out.failed);
  EXPECT_EQ(Written(out), WithNuls(c.text, c.terminated - c.text.size()));
  // Leaves out the terminator itself: "ab" gives 4 - 2 - 1 = 1 and "abc" gives 8 - 3 - 1 = 4, the
  // two ends of the range.
  const std::size_t further = c.terminated - c.text.size() - 1;
  EXPECT_GE(further, 1u);
  EXPECT_LE(further, 4u);
}

// Lengths 0 to 7 meet each remainder modulo 4 twice.
INSTANTIATE_TEST_SUITE_P(Lengths, PaddingTest,
                         ::testing::Values(PaddingCase{"", 4, 4}, PaddingCase{"a", 4, 4}, PaddingCase{"ab", 4, 4},
                                           PaddingCase{"abc", 4, 8}, PaddingCase{"abcd", 8, 8},
                                           PaddingCase{"abcde", 8, 8}, PaddingCase{"abcdef", 8, 8},
                                           PaddingCase{"abcdefg", 8, 12}));

TEST(ByteWriterTest, TerminologyStringsAreNotPadded) {
  ResourceBytes out;
  // An empty string still takes one byte, its zero length.
  WriteUnpaddedPascalString(out, "");
  WriteUnpaddedPascalString(out, "abc");
  EXPECT_EQ(Written(out), (Bytes{0, 3, 'a', 'b', 'c'}));
}

TEST(ByteWriterTest, StringTooLongForItsLengthByteFails) {
  // One more than the 255 a length byte can hold.
  const std::string text(256, 'x');
  ResourceBytes padded;
  WritePaddedPascalString(padded, text);
  EXPECT_TRUE(padded.failed);
  ResourceBytes unpadded;
  WriteUnpaddedPascalString(unpadded, text);
  EXPECT_TRUE(unpadded.failed);
}

TEST(ByteWriterTest, WritingPastTheCapacityFailsWithoutOverrunning) {
  ResourceBytes out;
  for (std::int32_t i = 0; i < kResourceCapacity + 10; ++i) WriteByte(out, 0xAB);
  EXPECT_TRUE(out.failed);
  // The ten surplus bytes are dropped and size stops at the capacity instead of counting on.
  EXPECT_EQ(out.size, kResourceCapacity);
}

}  // namespace
