// The two property lists, parsed with the independent reader and checked field
// by field against the host's expectations.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "resource_reader.h"
#include "writer_output.h"

using namespace plugin;

namespace {

using resource_reader::Bytes;
using resource_reader::CodeOf;
using resource_reader::FindProperty;
using resource_reader::Int32Of;
using resource_reader::PaddedStringOf;
using resource_reader::ParsePropertyList;
using resource_reader::ParseTerminology;
using resource_reader::PropertyList;
using resource_reader::TerminatedStringOf;

// Describes both property lists as tables of expected values and checks the writer's bytes against
// them through a separate parser. One test covers the framing, meaning order, offsets and lengths,
// and another the contents. Two more follow connections: from a list to the terminology resource
// it names, and from the plain filter's modes to those of the difference filter. The parameterised
// tests take one ExpectedList per run, and its lengths array is matched by index with
// kKeysInOrder.
struct ExpectedList {
  const char* label;
  int id;
  // Equals the 10 header bytes, 16 for each of the 15 properties and the sum of lengths: 10 + 240
  // + 404 = 654 for the plain filter, 10 + 240 + 420 = 670 for the other.
  std::size_t size;
  std::string name;
  std::string localizedName;
  std::string enableExpression;
  // Excludes the NULs. 196 characters and a terminator make 197, padded to the 200 found in
  // lengths.
  std::size_t enableLength;
  std::string entryName;
  Bytes mode;
  Bytes fici;
  std::string eventCode;
  std::uint32_t terminologyId;
  std::array<std::uint32_t, 15> lengths;
};

// The table is built on the first call, so it is ready when the suite is instantiated during
// static initialisation, whatever the order of other globals.
const std::vector<ExpectedList>& Lists() {
  static const std::vector<ExpectedList> lists = {
      {"plain",
       16000,
       654,
       "Orvel",
       "$$$/VantorPlugin/PIPLInfo/PluginName/Orvel=Orvel",
       "in (KSTRM_ImageMode, GrayScaleMode,RGBMode, CMYKMode, LabMode, MultichannelMode,DuotoneMode, Gray16Mode, "
       "RGB48Mode,CMYK64Mode, Lab48Mode,DeepMultichannelMode, Duotone16Mode, RGB96Mode, Gray32Mode)",
       196,
       "PLAIN_ORVEL_ENTRY",
       Bytes{0x5F, 0xC0, 0x00, 0x00},
       Bytes{1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 0, 1, 9, 3, 0, 1, 9, 3, 0, 1, 1, 1, 0, 1, 1, 1, 0},
       "Orvl",
       128,
       {4, 4, 8, 8, 52, 40, 4, 4, 4, 200, 4, 4, 20, 28, 20}},
      {"difference",
       17000,
       670,
       "Difference Orvel",
       "$$$/VantorPlugin/PIPLInfo/PluginName/DifferenceOrvel=Difference Orvel",
       "in (KSTRM_ImageMode, GrayScaleMode,RGBMode, CMYKMode, MultichannelMode,DuotoneMode, Gray16Mode, "
       "RGB48Mode,CMYK64Mode,DeepMultichannelMode, Duotone16Mode, RGB96Mode, Gray32Mode)",
       176,
       "DIFFERENCE_ORVEL_ENTRY",
       Bytes{0x5F, 0x80, 0x00, 0x00},
       Bytes{1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0},
       "DfrO",
       129,
       {4, 4, 20, 8, 72, 40, 4, 4, 4, 180, 4, 4, 24, 28, 20}},
  };
  return lists;
}

const std::array<const char*, 15> kKeysInOrder = {"nabo", "kind", "name", "catg", "znam", "zcat", "vers", "prty",
                                                  "mode", "enbl", "flly", "host", "8664", "fici", "hstm"};

class PropertyListTest : public ::testing::TestWithParam<ExpectedList> {};

TEST_P(PropertyListTest, HeaderAndFifteenPropertiesInOrderEndingAtTheEnd) {
  const ExpectedList& expected = GetParam();
  const Bytes bytes = WriterOutput("PIPL", expected.id);
  ASSERT_EQ(bytes.size(), expected.size);
  const PropertyList list = ParsePropertyList(bytes);
  EXPECT_EQ(list.leadingWord, 1);
  EXPECT_EQ(list.version, 0u);
  ASSERT_EQ(list.count, 15u);
  // An incomplete list may hold fewer properties than its count says, so this has to stop the test
  // before the loop indexes them.
  ASSERT_TRUE(list.complete);
  EXPECT_EQ(list.endOffset, bytes.size());
  // The first property follows the leading word, the version and the count.
  std::size_t offset = 10;
  for (std::size_t i = 0; i < 15; ++i) {
    const auto& property = list.properties[i];
    SCOPED_TRACE(kKeysInOrder[i]);
    EXPECT_EQ(property.offset, offset);
    EXPECT_EQ(property.key, kKeysInOrder[i]);
    EXPECT_EQ(property.vendor, "7XQR");
    EXPECT_EQ(property.id, 0u);
    EXPECT_EQ(property.length % 4, 0u);
    EXPECT_EQ(property.length, expected.lengths[i]);
    // 16 bytes hold vendor, key, id and length, then the data follows. The first property has 4
    // data bytes, so the second starts at 10 + 16 + 4 = 30.
    offset += 16 + property.length;
  }
}

TEST_P(PropertyListTest, CodesAreStoredLastCharacterFirst) {
  const Bytes bytes = WriterOutput("PIPL", GetParam().id);
  ASSERT_GE(bytes.size(), 18u);
  // Vendor and key stand side by side, each reversed on its own.
  EXPECT_EQ(std::string(bytes.begin() + 10, bytes.begin() + 18), "RQX7oban");
}

TEST_P(PropertyListTest, EveryValue) {
  const ExpectedList& expected = GetParam();
  const PropertyList list = ParsePropertyList(WriterOutput("PIPL", expected.id));
  ASSERT_TRUE(list.complete);
  // An absent property gives empty bytes, so a comparison with the expected value fails without a
  // null pointer being followed.
  auto data = [&](const char* key) {
    const auto* property = FindProperty(list, key);
    return property ? property->data : Bytes{};
  };

  EXPECT_EQ(data("nabo"), (Bytes{1, 0, 0, 0}));
  EXPECT_EQ(CodeOf(data("kind"), 0), "7XNT");
  EXPECT_EQ(data("kind"), (Bytes{'T', 'N', 'X', '7'}));

  struct StringCase {
    const char* key;
    std::string text;
  };
  const StringCase padded[] = {{"name", expected.name},
                               {"catg", "Render"},
                               {"znam", expected.localizedName},
                               {"zcat", "$$$/Filters/Categories/Render=Render"}};
  for (const StringCase& c : padded) {
    SCOPED_TRACE(c.key);
    const auto text = PaddedStringOf(data(c.key));
    EXPECT_TRUE(text.ok);
    EXPECT_EQ(text.text, c.text);
  }
  // The localised texts' defaults are the plain name and category.
  EXPECT_EQ(expected.localizedName.substr(expected.localizedName.size() - expected.name.size() - 1),
            "=" + expected.name);

  EXPECT_EQ(data("vers"), (Bytes{0x00, 0x00, 0x04, 0x00}));
  // The same field read as a number, which ties the byte order above to the value.
  EXPECT_EQ(Int32Of(data("vers"), 0), 0x00040000u);
  EXPECT_EQ(data("prty"), (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(data("mode"), expected.mode);

  const auto enable = TerminatedStringOf(data("enbl"));
  EXPECT_TRUE(enable.ok);
  EXPECT_EQ(enable.text, expected.enableExpression);
  EXPECT_EQ(enable.text.size(), expected.enableLength);

  EXPECT_EQ(data("flly"), (Bytes{0x80, 0, 0, 0}));
  EXPECT_EQ(data("host"), (Bytes{0x20, 0x20, 0x20, 0x20}));

  const auto entry = TerminatedStringOf(data("8664"));
  EXPECT_TRUE(entry.ok);
  EXPECT_EQ(entry.text, expected.entryName);

  EXPECT_EQ(data("fici"), expected.fici);

  const Bytes link = data("hstm");
  // Five fields of 4 bytes, read below at offsets 0 to 16.
  ASSERT_EQ(link.size(), 20u);
  EXPECT_EQ(Int32Of(link, 0), 0u);
  EXPECT_EQ(CodeOf(link, 4), "Fltr");
  EXPECT_EQ(CodeOf(link, 8), expected.eventCode);
  EXPECT_EQ(Int32Of(link, 12), expected.terminologyId);
  EXPECT_EQ(Int32Of(link, 16), 0u);
}

TEST_P(PropertyListTest, TerminologyLinkMatchesTheTerminologyResource) {
  const PropertyList list = ParsePropertyList(WriterOutput("PIPL", GetParam().id));
  const auto* link = FindProperty(list, "hstm");
  ASSERT_NE(link, nullptr);
  // The id is taken from the list itself, not from the expected table, so the link is followed as
  // the data gives it.
  const std::int32_t terminologyId = std::int32_t(Int32Of(link->data, 12));
  const Bytes terminologyBytes = WriterOutput("AETE", terminologyId);
  ASSERT_FALSE(terminologyBytes.empty()) << "no terminology resource " << terminologyId;
  const auto terminology = ParseTerminology(terminologyBytes);
  // Class and event code are stored in both resources and must be equal for the link to hold.
  EXPECT_EQ(terminology.eventClass, CodeOf(link->data, 4));
  EXPECT_EQ(terminology.eventCode, CodeOf(link->data, 8));
}

INSTANTIATE_TEST_SUITE_P(Filters, PropertyListTest, ::testing::ValuesIn(Lists()),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(PropertyListsTest, DifferenceFilterDropsTheLabModes) {
  const PropertyList plain = ParsePropertyList(WriterOutput("PIPL", 16000));
  const PropertyList difference = ParsePropertyList(WriterOutput("PIPL", 17000));
  const auto* plainMode = FindProperty(plain, "mode");
  const auto* differenceMode = FindProperty(difference, "mode");
  ASSERT_TRUE(plainMode && differenceMode);
  Bytes flipped = plainMode->data;
  // Flips a single bit of the second byte, 0xC0 to 0x80; the rest of the field has to be identical
  // in both lists.
  flipped[1] ^= 0x40;
  EXPECT_EQ(flipped, differenceMode->data);

  std::string expression = TerminatedStringOf(FindProperty(plain, "enbl")->data).text;
  // The blank and comma belong to the removed text, because the list's spacing is uneven and the
  // remainder must match exactly. The two pieces are 9 and 11 characters, which takes 196 down to
  // 176.
  for (const std::string item : {" LabMode,", " Lab48Mode,"}) {
    const std::size_t at = expression.find(item);
    ASSERT_NE(at, std::string::npos) << item;
    expression.erase(at, item.size());
  }
  EXPECT_EQ(expression, TerminatedStringOf(FindProperty(difference, "enbl")->data).text);
}

}  // namespace
