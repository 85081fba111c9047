/*
 * Fills the per-plane blend tables in the run's locked host buffer, and tests whether a plane's
 * table is still such a blend. Both sides go through ColorTableEntry, so they round alike and can
 * be compared byte for byte.
 */
#include "render/color_table.h"

#include "host_abi/host_services.h"

namespace plugin {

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

bool IsBlendTable(const std::uint8_t* planeTable) {
  // The end entries are the unrounded colours: at 255 the sum is (255 * f + 127) / 255, which is f
  // again.
  const std::int32_t background = planeTable[0];
  const std::int32_t foreground = planeTable[kColorTableEntries - 1];
  bool blend = true;
  for (std::int32_t a = 0; a < kColorTableEntries; ++a)
    blend &= planeTable[a] == ColorTableEntry(a, background, foreground);
  return blend;
}

}  // namespace plugin
