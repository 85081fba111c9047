// The filter's dialog: the seed (typed, or a new one drawn), the style and a
// preview of the exact result over the whole filter area.
#pragma once

#include "gimp/drawable_run.h"

namespace orvel_gimp {

// Answers whether the user pressed OK; `choice` holds what the dialog shows.
bool ShowDialog(const char* title, const char* helpId, const host::Module& module, const DrawableArea& area,
                Choice& choice);

}  // namespace orvel_gimp
