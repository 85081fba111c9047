// The work of the start, continue and finish selectors.
#pragma once

#include "../host/filter_globals.h"

// Writes one delivered output tile from the noise field.
using TileWriter = void (*)(GlobalsHandle globals);

void StartRender(GlobalsHandle globals);
void ContinueRender(GlobalsHandle globals, TileWriter writer);
void FinishRender(GlobalsHandle globals);

void WritePlainTile(GlobalsHandle globals);
void WriteDifferenceTile(GlobalsHandle globals);
