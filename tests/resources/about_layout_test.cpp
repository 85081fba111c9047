// The about box's layout text: marker, element tree, attributes, final NUL.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "orvel_version.h"
#include "resource_reader.h"
#include "writer_output.h"

using namespace plugin;

namespace {

using resource_reader::Attribute;
using resource_reader::Bytes;
using resource_reader::Element;
using resource_reader::Layout;
using resource_reader::ParseLayout;

// Runs the parser on fresh writer output at each call and returns the layout by value. Callers
// keep it in a local, because the element references they take point into it.
Layout AboutLayout() { return ParseLayout(WriterOutput("EXVW", 16000)); }

// name, value, quoted
using Attributes = std::vector<std::pair<std::string, std::string>>;

// Compares names, values and quoting in order, so reordered attributes fail as well. Quoted runs
// parallel to expected and must be as long. The size check ends this helper early, but the calling
// test carries on.
void ExpectAttributes(const Element& element, const Attributes& expected, const std::vector<bool>& quoted) {
  SCOPED_TRACE(element.keyword);
  ASSERT_EQ(element.attributes.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(element.attributes[i].name, expected[i].first);
    EXPECT_EQ(element.attributes[i].value, expected[i].second);
    EXPECT_EQ(element.attributes[i].quoted, quoted[i]) << expected[i].first;
  }
}

// The key ahead of the equals sign and the default text after it.
std::pair<std::string, std::string> KeyAndText(const std::string& value) {
  // Splits at the first equals sign, so later ones stay in the text. "$$$/Orvel/AboutBoxName=Orvel
  // and Difference Orvel" gives the key before the sign and the title after it; a value without
  // one is all key, with empty text.
  const std::size_t equals = value.find('=');
  if (equals == std::string::npos) return {value, ""};
  return {value.substr(0, equals), value.substr(equals + 1)};
}

TEST(AboutLayoutTest, MarkerThenOneLineOfTextThenASingleNul) {
  const Bytes bytes = WriterOutput("EXVW", 16000);
  // Stops the test on output too short for the marker, the closing brace and the NUL, which are
  // indexed from both ends below.
  ASSERT_GE(bytes.size(), 4u);
  EXPECT_EQ(bytes[0], 0xFD);
  EXPECT_EQ(bytes[1], 0xFF);
  EXPECT_EQ(bytes[bytes.size() - 1], 0);
  EXPECT_EQ(bytes[bytes.size() - 2], '}');
  // Starts behind the two marker bytes, which are above 0x7F, and stops before the final NUL;
  // everything between must be 7-bit text on a single line.
  for (std::size_t i = 2; i + 1 < bytes.size(); ++i) {
    EXPECT_NE(bytes[i], 0) << i;
    EXPECT_NE(bytes[i], '\n') << i;
    EXPECT_NE(bytes[i], '\r') << i;
    EXPECT_LT(bytes[i], 0x80) << i;
  }
  const Layout layout = AboutLayout();
  EXPECT_TRUE(layout.ok) << layout.error;
  // The marker bytes 0xFD, 0xFF read low byte first.
  EXPECT_EQ(layout.marker, 0xFFFD);
  // Tabs are expected inside the text, though line breaks are ruled out above.
  EXPECT_NE(layout.text.find('\t'), std::string::npos);
}

// Walks the tree from the root: a dialog holding one user_item, which holds a group with title and
// version, then three lines of text. The child counts are asserted before the children are
// indexed, so a missing element ends the test instead of reading past the list.
TEST(AboutLayoutTest, ElementTreeAndAttributes) {
  const Layout layout = AboutLayout();
  ASSERT_TRUE(layout.ok) << layout.error;

  const Element& dialog = layout.root;
  EXPECT_EQ(dialog.keyword, "dialog");
  ExpectAttributes(dialog,
                   {{"placement", "place_column"},
                    {"child_horizontal", "align_center"},
                    {"name", "$$$/Orvel/DialogName/AboutOrvel=About Orvel and Difference Orvel"},
                    {"win_dialog_type", "standard_plugin_about"}},
                   {false, false, true, false});
  ASSERT_EQ(dialog.children.size(), 1u);

  const Element& userItem = dialog.children[0];
  EXPECT_EQ(userItem.keyword, "user_item");
  ExpectAttributes(
      userItem,
      {{"placement", "place_column"}, {"reverse", "false"}, {"slot", "0"}, {"child_horizontal", "align_center"}},
      {false, false, false, false});
  ASSERT_EQ(userItem.children.size(), 4u);

  const Element& group = userItem.children[0];
  EXPECT_EQ(group.keyword, "group");
  EXPECT_FALSE(group.leaf);
  ExpectAttributes(group, {{"placement", "place_row"}}, {false});
  ASSERT_EQ(group.children.size(), 2u);

  const Element& title = group.children[0];
  EXPECT_EQ(title.keyword, "static_text");
  EXPECT_TRUE(title.leaf);
  ExpectAttributes(title, {{"name", "$$$/Orvel/AboutBoxName=Orvel and Difference Orvel"}}, {true});

  const Element& version = group.children[1];
  EXPECT_EQ(version.keyword, "static_text");
  EXPECT_TRUE(version.leaf);
  ASSERT_EQ(version.attributes.size(), 1u);
  EXPECT_EQ(version.attributes[0].name, "name");
  EXPECT_TRUE(version.attributes[0].quoted);
  // Key and default text both contain the version, so the two halves are compared separately with
  // the version header's macro and follow it when it changes.
  const auto [versionKey, versionText] = KeyAndText(version.attributes[0].value);
  EXPECT_EQ(versionKey, std::string("$$$/VantorPlugin/VersionString/") + ORVEL_VERSION_TEXT);
  EXPECT_EQ(versionText, std::string("Version ") + ORVEL_VERSION_TEXT);

  const char* lineKeys[] = {"$$$/private/Orvel/Static/Line2", "$$$/Orvel/Static/Line3", "$$$/Orvel/Static/Line4"};
  // The group is child 0, so line i is child i + 1. Keys must match exactly, while the text merely
  // has to be present, which leaves its wording free to change.
  for (std::size_t i = 0; i < 3; ++i) {
    const Element& line = userItem.children[i + 1];
    SCOPED_TRACE(lineKeys[i]);
    EXPECT_EQ(line.keyword, "static_text");
    EXPECT_TRUE(line.leaf);
    ASSERT_EQ(line.attributes.size(), 1u);
    EXPECT_EQ(line.attributes[0].name, "name");
    EXPECT_TRUE(line.attributes[0].quoted);
    const auto [key, text] = KeyAndText(line.attributes[0].value);
    EXPECT_EQ(key, lineKeys[i]);
    EXPECT_FALSE(text.empty());
  }
  // The legal line carries the notice with its year.
  EXPECT_NE(KeyAndText(userItem.children[1].attributes[0].value).second.find("20"), std::string::npos);
}

}  // namespace
