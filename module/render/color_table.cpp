#include "color_table.h"

#include "../host/host_services.h"

void BuildColorTable(GlobalsHandle globals) {
  const HostRecord* record = Record(globals);
  if (record->bitsPerSample != static_cast<std::int32_t>(8)) return;  // unused at 16 and 32 bits
  const BufferId id = Globals(globals)->colorTableBuffer;
  auto* table = static_cast<std::uint8_t*>(LockBuffer(globals, id));
  for (std::int32_t plane = 0; plane < kColorTablePlanes; ++plane) {
    const std::int32_t background = record->backgroundColor8[plane];
    const std::int32_t foreground = record->foregroundColor8[plane];
    for (std::int32_t a = 0; a < kColorTableEntries; ++a) {
      table[plane * kColorTableEntries + a] = ColorTableEntry(a, background, foreground);
    }
  }
  UnlockBuffer(globals, id);
}
