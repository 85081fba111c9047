// orvel's recipe inside an XMP packet, for the formats whose own fields hold
// XMP but nothing of orvel's (WebP, TIFF). The recipe is an rdf:Description
// of its own under orvel's namespace, so that XMP tools show it
// ("orvel:recipe") and keep it; a reader takes it out again exactly as it
// was written.
#pragma once

#include <string>
#include <vector>

#include "files/metadata.h"

namespace orvel {

// The packet to write: the input's (`xmp`, or none) with the recipe added,
// or one of its own. A packet without an RDF end is not XMP that can take
// it: kept as it is, without the recipe. `placed` says whether the recipe
// went in.
std::string XmpWithRecipe(const std::string* xmp, const std::string& recipe, bool* placed = nullptr);
// The same for a format with no other place for the recipe: a packet that
// cannot take it is followed by a packet of the recipe's own.
std::string XmpAlwaysWithRecipe(const std::string* xmp, const std::string& recipe);

// Takes the recipe out of a packet; one that held nothing else is dropped.
void TakeRecipe(std::string& xmp, std::string& recipe);

// Whether a packet can take what orvel adds: it has an RDF end (none, a new
// packet, can).
bool XmpCanTake(const std::string* xmp);

// Text items without a place of their own in the format (TIFF's tags hold
// six kinds) in the packet, where readers look for them: an rdf:Description
// of orvel's whose orvel:text lists each item's kind (as PNG's chunks: tEXt,
// zTXt, iTXt, ziTXt), key, language, translated key and value. Into the
// packet given (none: one of its own); a packet without an RDF end cannot
// take them and is answered as it is.
std::string XmpWithText(const std::string* xmp, const std::vector<const TextItem*>& items);

// Takes the text items out of a packet, as written; one that held nothing
// else is dropped.
void TakeText(std::string& xmp, std::vector<TextItem>& text);

// Takes every recipe out of the input's other metadata: an XMP packet's
// recipe blocks, and comments from a line that starts as a recording does.
// An output holds one recipe, its own.
void DropOldRecipes(Metadata& metadata);

}  // namespace orvel
