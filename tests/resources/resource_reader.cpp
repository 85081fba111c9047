/*
 * Decodes little-endian binary resources and a small nested text format into plain structs that
 * tests can inspect. The binary parsers share a Cursor whose failed flag stays set once a read
 * runs out of data, so a long run of reads can be checked once at the end. ParseLayout takes the
 * bytes apart and hands the text to a recursive-descent parser with its own cursor, which reports
 * problems as an error string. Malformed input is reported through flags, error strings or
 * sentinel values rather than exceptions.
 */
#include "resource_reader.h"

namespace resource_reader {

std::uint8_t Read8(Cursor& cursor) {
  // A failed read yields 0 and leaves the position alone, so callers must check the flag to tell
  // it from a stored zero.
  if (cursor.at >= cursor.bytes.size()) {
    cursor.failed = true;
    return 0;
  }
  return cursor.bytes[cursor.at++];
}

std::uint16_t Read16(Cursor& cursor) {
  // Separate statements fix the byte order; inside one expression the two calls could run in
  // either order. Bytes 00 B0 give 0xB000.
  const std::uint16_t low = Read8(cursor);
  const std::uint16_t high = Read8(cursor);
  return std::uint16_t(low | (high << 8));
}

std::uint32_t Read32(Cursor& cursor) {
  std::uint32_t value = 0;
  // The cast comes before the shift because a byte promoted to int could overflow into the sign
  // bit when shifted by 24.
  for (int i = 0; i < 4; ++i) value |= std::uint32_t(Read8(cursor)) << (8 * i);
  return value;
}

std::string ReadCode(Cursor& cursor) {
  std::string code(4, ' ');
  // Filling from the back undoes the stored order: the bytes MTSK become "KSTM".
  for (int i = 3; i >= 0; --i) code[std::size_t(i)] = char(Read8(cursor));
  return code;
}

Bytes ReadBytes(Cursor& cursor, std::size_t count) {
  Bytes out;
  // Subtracting from the size avoids the overflow that at + count could hit with a huge count; at
  // never passes the end, so the difference cannot wrap.
  if (cursor.bytes.size() - cursor.at < count) {
    cursor.failed = true;
    cursor.at = cursor.bytes.size();
    return out;
  }
  out.assign(cursor.bytes.begin() + std::ptrdiff_t(cursor.at),
             cursor.bytes.begin() + std::ptrdiff_t(cursor.at + count));
  cursor.at += count;
  return out;
}

std::string ReadShortString(Cursor& cursor) {
  const std::size_t length = Read8(cursor);
  const Bytes chars = ReadBytes(cursor, length);
  return std::string(chars.begin(), chars.end());
}

bool AtEnd(const Cursor& cursor) { return !cursor.failed && cursor.at == cursor.bytes.size(); }

PropertyList ParsePropertyList(const Bytes& bytes) {
  PropertyList list;
  Cursor cursor{bytes};
  list.leadingWord = Read16(cursor);
  list.version = Read32(cursor);
  list.count = Read32(cursor);
  if (cursor.failed) return list;
  // The cap bounds the work when the count is corrupt. A list announcing more than 1000 properties
  // stops there, and complete stays false because the sizes differ.
  for (std::uint32_t i = 0; i < list.count && i < 1000; ++i) {
    Property property;
    property.offset = cursor.at;
    property.vendor = ReadCode(cursor);
    property.key = ReadCode(cursor);
    property.id = Read32(cursor);
    property.length = Read32(cursor);
    if (cursor.failed) return list;
    property.data = ReadBytes(cursor, property.length);
    if (cursor.failed) return list;
    // Taken before the padding is skipped, so it marks the end of the data itself. Padding depends
    // on the data length, not the file position: 5 bytes are followed by 3, 8 by none.
    list.endOffset = cursor.at;
    // The next property starts on the next multiple of 4 after the data.
    ReadBytes(cursor, (4 - property.length % 4) % 4);
    list.properties.push_back(property);
  }
  list.complete = !cursor.failed && list.properties.size() == list.count;
  return list;
}

// Returns the first match when keys repeat, or null. The pointer refers into the list, so it must
// not outlive it.
const Property* FindProperty(const PropertyList& list, const std::string& key) {
  for (const Property& property : list.properties)
    if (property.key == key) return &property;
  return nullptr;
}

static bool AllNul(const Bytes& data, std::size_t from) {
  for (std::size_t i = from; i < data.size(); ++i)
    if (data[i] != 0) return false;
  return true;
}

Text PaddedStringOf(const Bytes& data) {
  Text out;
  if (data.empty()) return out;
  const std::size_t length = data[0];
  // The length byte may claim more characters than exist; this keeps the copy below in bounds.
  if (1 + length > data.size()) return out;
  out.text.assign(data.begin() + 1, data.begin() + 1 + std::ptrdiff_t(length));
  // Rounds length byte plus characters up to a multiple of 4: 5 characters take 6 bytes and pad to
  // 8, while 3 characters fill 4 exactly. The text is kept even when ok turns out false.
  const std::size_t padded = (1 + length + 3) / 4 * 4;
  out.ok = data.size() == padded && AllNul(data, 1 + length);
  return out;
}

Text TerminatedStringOf(const Bytes& data) {
  Text out;
  std::size_t end = 0;
  while (end < data.size() && data[end] != 0) ++end;
  if (end == data.size()) return out;
  out.text.assign(data.begin(), data.begin() + std::ptrdiff_t(end));
  const std::size_t extra = data.size() - (end + 1);
  // Exactly one size fits each text: "ab" needs 4 bytes (one extra NUL), while "abc" needs 8 (four
  // extra), since 4 would leave none.
  out.ok = data.size() % 4 == 0 && extra >= 1 && extra <= 4 && AllNul(data, end);
  return out;
}

std::uint32_t Int32Of(const Bytes& data, std::size_t at) {
  // Out of range gives a recognizable value instead of a failure flag, so stored data equal to it
  // looks the same.
  if (at + 4 > data.size()) return 0xDEADBEEF;
  return std::uint32_t(data[at]) | std::uint32_t(data[at + 1]) << 8 | std::uint32_t(data[at + 2]) << 16 |
         std::uint32_t(data[at + 3]) << 24;
}

std::string CodeOf(const Bytes& data, std::size_t at) {
  if (at + 4 > data.size()) return "????";
  return std::string{char(data[at + 3]), char(data[at + 2]), char(data[at + 1]), char(data[at])};
}

Terminology ParseTerminology(const Bytes& bytes) {
  Terminology t;
  // The fields have no offsets of their own, so the order of these reads is the format. One suite
  // and one event are read whatever their counts say, and the last four counts are read without
  // any entries after them.
  Cursor c{bytes};
  t.leadingWord = Read16(c);
  t.majorVersion = Read8(c);
  t.minorVersion = Read8(c);
  t.language = Read16(c);
  t.script = Read16(c);
  t.suiteCount = Read16(c);
  t.suiteName = ReadShortString(c);
  t.suiteDescription = ReadShortString(c);
  t.suiteCodeOffset = c.at;
  t.suiteCode = ReadCode(c);
  t.suiteLevel = Read16(c);
  t.suiteVersion = Read16(c);
  t.eventCount = Read16(c);
  t.eventName = ReadShortString(c);
  t.eventDescription = ReadShortString(c);
  t.eventClass = ReadCode(c);
  t.eventCode = ReadCode(c);
  t.replyType = ReadCode(c);
  t.replyDescription = ReadShortString(c);
  t.replyFlags = Read16(c);
  t.directType = ReadCode(c);
  t.directDescription = ReadShortString(c);
  t.directFlags = Read16(c);
  t.otherParameters = Read16(c);
  t.classes = Read16(c);
  t.comparisonOperators = Read16(c);
  t.enumerations = Read16(c);
  t.failed = c.failed;
  t.endOffset = c.at;
  return t;
}

// ---- Layout text: keyword(attributes) { children } or keyword(attributes); ----

namespace {

// Holds a reference to the text, which must outlive the cursor.
struct LayoutCursor {
  const std::string& text;
  std::size_t at = 0;
  std::string error;
};

// Line breaks are not skipped, so one between tokens makes the parse fail.
void SkipSpace(LayoutCursor& c) {
  while (c.at < c.text.size() && (c.text[c.at] == ' ' || c.text[c.at] == '\t')) ++c.at;
}

bool Expect(LayoutCursor& c, char wanted) {
  SkipSpace(c);
  if (c.at < c.text.size() && c.text[c.at] == wanted) {
    ++c.at;
    return true;
  }
  // Keeps the first error, which lies closest to the cause.
  if (c.error.empty()) c.error = std::string("expected '") + wanted + "' at " + std::to_string(c.at);
  return false;
}

// Leaves the wanted character unread, though leading blanks are consumed either way; callers step
// over it themselves.
bool Peek(LayoutCursor& c, char wanted) {
  SkipSpace(c);
  return c.at < c.text.size() && c.text[c.at] == wanted;
}

std::string Word(LayoutCursor& c) {
  SkipSpace(c);
  const std::size_t from = c.at;
  while (c.at < c.text.size()) {
    const char ch = c.text[c.at];
    const bool wordChar = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_';
    if (!wordChar) break;
    ++c.at;
  }
  if (from == c.at && c.error.empty()) c.error = "expected a word at " + std::to_string(from);
  return c.text.substr(from, c.at - from);
}

// Each level of children recurses with depth + 1; the root is 0, so the limit bounds the stack
// use.
bool ParseElement(LayoutCursor& c, Element& element, int depth) {
  if (depth > 16) {
    c.error = "nested too deeply";
    return false;
  }
  element.keyword = Word(c);
  if (!Expect(c, '(')) return false;
  if (!Peek(c, ')')) {
    for (;;) {
      Attribute attribute;
      attribute.name = Word(c);
      if (!Expect(c, ':')) return false;
      if (Peek(c, '\'')) {
        ++c.at;
        // There are no escapes: the value runs to the next quote and may contain commas, brackets
        // or blanks.
        const std::size_t close = c.text.find('\'', c.at);
        if (close == std::string::npos) {
          c.error = "unterminated quoted value";
          return false;
        }
        attribute.value = c.text.substr(c.at, close - c.at);
        attribute.quoted = true;
        c.at = close + 1;
      } else {
        attribute.value = Word(c);
      }
      element.attributes.push_back(attribute);
      if (!c.error.empty()) return false;
      if (Peek(c, ',')) {
        ++c.at;
        // Another attribute must follow a comma, so "a(b:1,)" is rejected.
        continue;
      }
      break;
    }
  }
  if (!Expect(c, ')')) return false;
  if (Peek(c, ';')) {
    ++c.at;
    element.leaf = true;
    return true;
  }
  if (!Expect(c, '{')) return false;
  while (!Peek(c, '}')) {
    // Peek is also false at the end of the text, so the loop needs this test to report the missing
    // brace.
    if (c.at >= c.text.size()) {
      c.error = "unclosed brace";
      return false;
    }
    Element child;
    if (!ParseElement(c, child, depth + 1)) return false;
    element.children.push_back(child);
  }
  ++c.at;
  return true;
}

}  // namespace

Layout ParseLayout(const Bytes& bytes) {
  Layout layout;
  // The smallest accepted size is a two-byte marker and the final NUL; the text is then empty and
  // fails in the parser instead.
  if (bytes.size() < 3) {
    layout.error = "too short";
    return layout;
  }
  layout.marker = std::uint16_t(bytes[0] | (bytes[1] << 8));
  if (bytes.back() != 0) {
    layout.error = "no final NUL";
    return layout;
  }
  layout.text.assign(bytes.begin() + 2, bytes.end() - 1);
  if (layout.text.find('\0') != std::string::npos) {
    layout.error = "NUL inside the text";
    return layout;
  }
  LayoutCursor c{layout.text, 0, {}};
  if (!ParseElement(c, layout.root, 0)) {
    layout.error = c.error;
    return layout;
  }
  // Nothing skips blanks after the root, so even a trailing space counts as extra text.
  if (c.at != layout.text.size()) {
    layout.error = "text after the root element";
    return layout;
  }
  layout.ok = true;
  return layout;
}

const Attribute* FindAttribute(const Element& element, const std::string& name) {
  for (const Attribute& attribute : element.attributes)
    if (attribute.name == name) return &attribute;
  return nullptr;
}

}  // namespace resource_reader
