// orvel's recipe inside an XMP packet, for the formats whose own fields hold
// XMP but nothing of orvel's (WebP, TIFF). The recipe is an rdf:Description
// of its own under orvel's namespace, so that XMP tools show it
// ("orvel:recipe") and keep it; a reader takes it out again exactly as it
// was written.
#pragma once

#include <string>

namespace orvel {

// The packet to write: the input's (`xmp`, or none) with the recipe added,
// or one of its own. A packet without an RDF end is not XMP that can take
// it: kept as it is, without the recipe. `placed` says whether the recipe
// went in.
std::string XmpWithRecipe(const std::string* xmp, const std::string& recipe, bool* placed = nullptr);

// Takes the recipe out of a packet; one that held nothing else is dropped.
void TakeRecipe(std::string& xmp, std::string& recipe);

}  // namespace orvel
