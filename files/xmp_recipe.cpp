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
constexpr std::string_view kRecipeOpen =
    "<rdf:Description rdf:about=\"\" xmlns:orvel=\"urn:orvel:xmp:1.0/\">\n<orvel:recipe>";
constexpr std::string_view kRecipeClose = "</orvel:recipe>\n</rdf:Description>\n";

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

std::string XmpWithRecipe(const std::string* xmp, const std::string& recipe, bool* placed) {
  std::string out = xmp ? *xmp : std::string(kXmpHead) + std::string(kXmpTail);
  const std::size_t end = out.rfind(kRdfEnd);
  const bool fits = !recipe.empty() && end != std::string::npos;
  if (fits) out.insert(end, std::string(kRecipeOpen) + EscapeXml(recipe) + std::string(kRecipeClose));
  if (placed) *placed = fits;
  return fits || xmp ? out : "";
}

void TakeRecipe(std::string& xmp, std::string& recipe) {
  const std::size_t open = xmp.find(kRecipeOpen);
  if (open == std::string::npos) return;
  const std::size_t start = open + kRecipeOpen.size();
  const std::size_t close = xmp.find(kRecipeClose, start);
  if (close == std::string::npos) return;
  recipe = UnescapeXml(std::string_view(xmp).substr(start, close - start));
  xmp.erase(open, close + kRecipeClose.size() - open);
  if (xmp == std::string(kXmpHead) + std::string(kXmpTail)) xmp.clear();
}

}  // namespace orvel
