// A small reader for the module's resource formats, written independently of
// the module's writer so that the tests check the bytes against the formats
// themselves, not against the code that made them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace resource_reader {

using Bytes = std::vector<std::uint8_t>;

struct Cursor {
  const Bytes& bytes;
  std::size_t at = 0;
  bool failed = false;  // a read ran past the end
};

std::uint8_t Read8(Cursor& cursor);
std::uint16_t Read16(Cursor& cursor);
std::uint32_t Read32(Cursor& cursor);
// A four-character code in reading order: the file holds it last character first.
std::string ReadCode(Cursor& cursor);
Bytes ReadBytes(Cursor& cursor, std::size_t count);
// Length byte and characters, no padding.
std::string ReadShortString(Cursor& cursor);
bool AtEnd(const Cursor& cursor);

// ---- Property lists ----

struct Property {
  std::size_t offset = 0;  // of the vendor code
  std::string vendor;
  std::string key;
  std::uint32_t id = 0;
  std::uint32_t length = 0;
  Bytes data;
};

struct PropertyList {
  std::uint16_t leadingWord = 0;
  std::uint32_t version = 0;
  std::uint32_t count = 0;
  std::vector<Property> properties;
  bool complete = false;      // every announced property was read in full
  std::size_t endOffset = 0;  // just after the last property's data
};

PropertyList ParsePropertyList(const Bytes& bytes);
const Property* FindProperty(const PropertyList& list, const std::string& key);

// A property's data as one form or another; ok is false when the data breaks
// the form's padding rule.
struct Text {
  std::string text;
  bool ok = false;
};
// Length byte, characters, NULs only up to the next multiple of 4.
Text PaddedStringOf(const Bytes& data);
// Characters, NUL, then 1 to 4 further NULs to a multiple of 4.
Text TerminatedStringOf(const Bytes& data);
std::uint32_t Int32Of(const Bytes& data, std::size_t at);
std::string CodeOf(const Bytes& data, std::size_t at);

// ---- Terminology ----

struct Terminology {
  std::uint16_t leadingWord = 0;
  std::uint8_t majorVersion = 0, minorVersion = 0;
  std::uint16_t language = 0, script = 0, suiteCount = 0;
  std::string suiteName, suiteDescription;
  std::size_t suiteCodeOffset = 0;
  std::string suiteCode;
  std::uint16_t suiteLevel = 0, suiteVersion = 0, eventCount = 0;
  std::string eventName, eventDescription, eventClass, eventCode;
  std::string replyType, replyDescription;
  std::uint16_t replyFlags = 0;
  std::string directType, directDescription;
  std::uint16_t directFlags = 0;
  std::uint16_t otherParameters = 0, classes = 0, comparisonOperators = 0, enumerations = 0;
  bool failed = false;
  std::size_t endOffset = 0;
};

Terminology ParseTerminology(const Bytes& bytes);

// ---- Layout text ----

struct Attribute {
  std::string name;
  std::string value;
  bool quoted = false;
};

struct Element {
  std::string keyword;
  std::vector<Attribute> attributes;
  std::vector<Element> children;
  bool leaf = false;  // closed by a semicolon rather than braces
};

struct Layout {
  std::uint16_t marker = 0;
  Element root;
  bool ok = false;  // the text parsed and nothing but one NUL follows the root
  std::string error;
  std::string text;  // the text between the marker and the final NUL
};

Layout ParseLayout(const Bytes& bytes);
const Attribute* FindAttribute(const Element& element, const std::string& name);

}  // namespace resource_reader
