// Placeholder until the filter run lands.
#include "render.h"

void StartRender(GlobalsHandle) {}
void ContinueRender(GlobalsHandle, TileWriter) {}
void FinishRender(GlobalsHandle) {}
void WritePlainTile(GlobalsHandle) {}
void WriteDifferenceTile(GlobalsHandle) {}
