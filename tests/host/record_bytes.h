// The bytes of the host record, at the interface's offsets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

inline std::int32_t ReadInt32(const std::uint8_t* bytes, std::size_t offset) {
  std::int32_t value;
  std::memcpy(&value, bytes + offset, 4);
  return value;
}
