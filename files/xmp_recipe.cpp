/*
 * Writes orvel's recipe and text items into an XMP packet and takes them out again by plain string
 * search, without parsing XML. Both writers insert an escaped block before the packet's last RDF
 * end, or into a new packet when none is given; the takers look for the same opening and closing
 * texts, decode what stands between them and erase the block. The constants are matched byte for
 * byte, so a changed one would no longer recognise packets already written. The two kinds of block
 * can be added and taken in either order.
 */
#include "files/xmp_recipe.h"

#include <cstdio>
#include <string_view>

namespace orvel {

namespace {

// A packet of the recipe alone, and the recipe's own block, which goes
// before the RDF end of an input's packet.
constexpr std::string_view kXmpHead =
    "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
    "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n";
constexpr std::string_view kXmpTail = "</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>";
constexpr std::string_view kRdfEnd = "</rdf:RDF>";
// The recipe and text blocks share their first line and differ in the element after it, so a
// search for one does not stop at the other.
constexpr std::string_view kRecipeOpen =
    "<rdf:Description rdf:about=\"\" xmlns:orvel=\"urn:orvel:xmp:1.0/\">\n<orvel:recipe>";
constexpr std::string_view kRecipeClose = "</orvel:recipe>\n</rdf:Description>\n";
constexpr std::string_view kTextOpen =
    "<rdf:Description rdf:about=\"\" xmlns:orvel=\"urn:orvel:xmp:1.0/\">\n<orvel:text>\n<rdf:Seq>\n";
constexpr std::string_view kTextClose = "</rdf:Seq>\n</orvel:text>\n</rdf:Description>\n";
constexpr std::string_view kItemOpen = "<rdf:li rdf:parseType=\"Resource\">";
constexpr std::string_view kItemClose = "</rdf:li>\n";

// The kinds of text item, as PNG's chunks name them.
struct TextKind {
  std::string_view name;
  bool compressed, international;
};
constexpr TextKind kTextKinds[] = {
    {"tEXt", false, false}, {"zTXt", true, false}, {"iTXt", false, true}, {"ziTXt", true, true}};

// An item's fields in the order they are written.
constexpr std::string_view kFields[] = {"kind", "key", "language", "translatedKey", "value"};

// XML text: the three markup characters by name, other control characters
// than tab and newline by number.
std::string EscapeXml(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n') {
      // The longest form, such as &#x1F;, has six characters and a terminator, within the eight
      // bytes. The unsigned casts keep bytes from 0x80 up, such as UTF-8 sequences, out of this
      // branch.
      char number[8];
      std::snprintf(number, sizeof number, "&#x%X;", unsigned(static_cast<unsigned char>(c)));
      out += number;
    } else {
      out += c;
    }
  }
  return out;
}

// The five named entities and numbers below 256 back to their characters;
// anything else stays as it is.
std::string UnescapeXml(std::string_view text) {
  static constexpr struct {
    std::string_view name;
    char c;
  } kNamed[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string out;
  // Each turn consumes at least one character, and decoded output is not scanned again: "&amp;lt;"
  // becomes "&lt;" and not "<", as EscapeXml needs.
  while (!text.empty()) {
    bool done = false;
    if (text[0] == '&') {
      for (const auto& n : kNamed) {
        if (text.substr(0, n.name.size()) == n.name) {
          out += n.c;
          text.remove_prefix(n.name.size());
          done = true;
          break;
        }
      }
      const std::size_t end = text.find(';');
      // With the semicolon at index 7 at most there are up to five decimal or four hex digits, so
      // the value cannot overflow. At least one digit is needed: "&#;" and "&#x;" stay as text.
      if (!done && text.substr(0, 2) == "&#" && end != std::string_view::npos && end < 8) {
        const bool hex = text.size() > 2 && (text[2] == 'x' || text[2] == 'X');
        unsigned value = 0;
        bool digits = end > (hex ? 3u : 2u);
        for (std::size_t i = hex ? 3 : 2; i < end && digits; ++i) {
          const char c = text[i];
          const int d = c >= '0' && c <= '9'          ? c - '0'
                        : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                      : -1;
          digits = d >= 0;
          value = value * (hex ? 16 : 10) + unsigned(d);
        }
        // For "&#x1F;" the value is 1 * 16 + 15 = 31, added as one byte. "&#300;" is over the
        // limit, so its ampersand is copied below and the rest follows character by character.
        if (digits && value < 256) {
          out += char(value);
          text.remove_prefix(end + 1);
          done = true;
        }
      }
    }
    if (!done) {
      out += text[0];
      text.remove_prefix(1);
    }
  }
  return out;
}

}  // namespace

// Works on a copy of the packet. With an empty recipe nothing is inserted: the given packet comes
// back unchanged, or an empty string if there was none.
std::string XmpWithRecipe(const std::string* xmp, const std::string& recipe, bool* placed) {
  std::string out = xmp ? *xmp : std::string(kXmpHead) + std::string(kXmpTail);
  const std::size_t end = out.rfind(kRdfEnd);
  const bool fits = !recipe.empty() && end != std::string::npos;
  // Escaping leaves no '<' in the recipe, so the first closing text that TakeRecipe finds is the
  // block's own.
  if (fits) out.insert(end, std::string(kRecipeOpen) + EscapeXml(recipe) + std::string(kRecipeClose));
  if (placed) *placed = fits;
  return fits || xmp ? out : "";
}

std::string XmpAlwaysWithRecipe(const std::string* xmp, const std::string& recipe) {
  bool placed = false;
  const std::string out = XmpWithRecipe(xmp, recipe, &placed);
  // The two packets are joined by one newline, which TakeRecipe expects when it removes the
  // second.
  return placed || recipe.empty() ? out : out + "\n" + XmpWithRecipe(nullptr, recipe);
}

void TakeRecipe(std::string& xmp, std::string& recipe) {
  const std::size_t open = xmp.find(kRecipeOpen);
  if (open == std::string::npos) return;
  const std::size_t start = open + kRecipeOpen.size();
  const std::size_t close = xmp.find(kRecipeClose, start);
  if (close == std::string::npos) return;
  // Decoded into a string of its own before the erase below shifts the characters under the view.
  recipe = UnescapeXml(std::string_view(xmp).substr(start, close - start));
  xmp.erase(open, close + kRecipeClose.size() - open);
  // A packet of the recipe's own, alone or after one that could not take it.
  const std::string own = std::string(kXmpHead) + std::string(kXmpTail);
  // The first case is a bare packet, the second one that XmpAlwaysWithRecipe appended, removed
  // with its newline. The size test keeps the subtraction from wrapping below zero.
  if (xmp == own) {
    xmp.clear();
  } else if (xmp.size() > own.size() && xmp.compare(xmp.size() - own.size() - 1, std::string::npos, "\n" + own) == 0) {
    xmp.erase(xmp.size() - own.size() - 1);
  }
}

// The predicate edits an item in place, then has it removed if nothing is left. Items under other
// keys stay, even empty ones.
void DropOldRecipes(Metadata& metadata) {
  const std::string line = "\n" + std::string(kRecipeStart);
  std::erase_if(metadata.text, [&line](TextItem& item) {
    if (item.key == kXmpKeyword) {
      // Repeats until a pass changes nothing, since TakeRecipe removes one block at a time; each
      // change shortens the value, so the loop ends.
      for (std::string old, before; before != item.value;) {
        before = item.value;
        TakeRecipe(item.value, old);
      }
    } else if (item.key == "Comment") {
      // A recipe at the very start has no newline before it, hence the separate test. Otherwise
      // the cut begins at the newline, so "note", a newline and a recipe leave "note".
      const std::size_t at = item.value.compare(0, kRecipeStart.size(), kRecipeStart) == 0 ? 0 : item.value.find(line);
      if (at != std::string::npos) item.value.erase(at);
    } else {
      return false;
    }
    return item.value.empty();
  });
}

namespace {

std::string EmptyPacket() { return std::string(kXmpHead) + std::string(kXmpTail); }

// The text between <orvel:NAME> and its end within `within`; false if none.
bool FieldOf(std::string_view within, std::string_view name, std::string& value) {
  const std::string open = "<orvel:" + std::string(name) + ">", close = "</orvel:" + std::string(name) + ">";
  const std::size_t start = within.find(open);
  if (start == std::string_view::npos) return false;
  const std::size_t end = within.find(close, start + open.size());
  if (end == std::string_view::npos) return false;
  value = UnescapeXml(within.substr(start + open.size(), end - start - open.size()));
  return true;
}

}  // namespace

bool XmpCanTake(const std::string* xmp) { return !xmp || xmp->rfind(kRdfEnd) != std::string::npos; }

std::string XmpWithText(const std::string* xmp, const std::vector<const TextItem*>& items) {
  std::string out = xmp ? *xmp : EmptyPacket();
  const std::size_t end = out.rfind(kRdfEnd);
  if (items.empty() || end == std::string::npos) return xmp ? out : "";
  std::string block(kTextOpen);
  for (const TextItem* item : items) {
    std::string_view kind = kTextKinds[0].name;
    for (const TextKind& k : kTextKinds) {
      if (k.compressed == item->compressed && k.international == item->international) kind = k.name;
    }
    // In the order of kFields, which gives each value its tag; TakeText reads them back by the
    // same indices.
    const std::string_view values[] = {kind, item->key, item->language, item->translatedKey, item->value};
    block += kItemOpen;
    for (std::size_t i = 0; i < std::size(kFields); ++i) {
      block +=
          "<orvel:" + std::string(kFields[i]) + ">" + EscapeXml(values[i]) + "</orvel:" + std::string(kFields[i]) + ">";
    }
    block += kItemClose;
  }
  block += kTextClose;
  out.insert(end, block);
  return out;
}

// Appends to `text`, whose earlier items stay. An item that lacks a field, has an unknown kind or
// an empty key is skipped, and still goes with the block when that is erased.
void TakeText(std::string& xmp, std::vector<TextItem>& text) {
  const std::size_t open = xmp.find(kTextOpen);
  if (open == std::string::npos) return;
  const std::size_t start = open + kTextOpen.size();
  const std::size_t close = xmp.find(kTextClose, start);
  if (close == std::string::npos) return;
  // A view into the packet, so the erase has to wait until the loop is done.
  const std::string_view list = std::string_view(xmp).substr(start, close - start);
  for (std::size_t at = list.find(kItemOpen); at != std::string_view::npos; at = list.find(kItemOpen, at + 1)) {
    const std::size_t itemEnd = list.find(kItemClose, at);
    if (itemEnd == std::string_view::npos) break;
    const std::string_view fields = list.substr(at + kItemOpen.size(), itemEnd - at - kItemOpen.size());
    std::string values[std::size(kFields)];
    bool whole = true;
    for (std::size_t i = 0; i < std::size(kFields); ++i) whole = whole && FieldOf(fields, kFields[i], values[i]);
    const TextKind* kind = nullptr;
    for (const TextKind& k : kTextKinds) kind = values[0] == k.name ? &k : kind;
    if (!whole || !kind || values[1].empty()) continue;
    TextItem item;
    item.compressed = kind->compressed;
    item.international = kind->international;
    item.key = values[1];
    if (kind->international) {
      item.language = values[2];
      item.translatedKey = values[3];
    }
    item.value = values[4];
    text.push_back(std::move(item));
  }
  xmp.erase(open, close + kTextClose.size() - open);
  // A packet that still holds a recipe block is not bare yet and is left for TakeRecipe to clear.
  if (xmp == EmptyPacket()) xmp.clear();
}

}  // namespace orvel
