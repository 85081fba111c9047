/*
 * Pads a partly drawn table by copying forward within the same buffer.
 */
#include "random_table_tail.h"

#include <cstddef>

void ExtendRandomTable(std::uint8_t* bytes, std::int32_t filled, std::int64_t size) {
  if (filled <= 0) {
    for (std::int64_t i = 0; i < size; ++i) bytes[i] = 0;
    return;
  }
  // Ascending order matters: with filled at 3, byte 6 copies byte 3, which is already a copy of
  // byte 0.
  for (std::int64_t i = filled; i < size; ++i) bytes[i] = bytes[i - filled];
}
