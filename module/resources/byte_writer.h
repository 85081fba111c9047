// Writes the fields of the host's resource formats into a fixed-size buffer,
// one function per field kind. Everything is constexpr, so the resources'
// bytes can be built and checked at compile time.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace plugin {

constexpr std::int32_t kResourceCapacity = 1024;

struct ResourceBytes {
  std::array<std::uint8_t, kResourceCapacity> bytes{};
  std::int32_t size = 0;
  bool failed = false;  // a write did not fit, or a field broke its format's rules
};

constexpr void WriteByte(ResourceBytes& out, std::uint8_t value) {
  if (out.size >= kResourceCapacity) {
    out.failed = true;
    return;
  }
  out.bytes[std::size_t(out.size)] = value;
  ++out.size;
}

constexpr void WriteInt16(ResourceBytes& out, std::uint16_t value) {
  WriteByte(out, std::uint8_t(value & 0xFF));
  WriteByte(out, std::uint8_t(value >> 8));
}

constexpr void WriteInt32(ResourceBytes& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) WriteByte(out, std::uint8_t((value >> shift) & 0xFF));
}

// A code is a 32-bit number with its first character in the top byte, stored
// little-endian: its bytes come out last character first.
constexpr void WriteCode(ResourceBytes& out, std::uint32_t code) { WriteInt32(out, code); }

constexpr void WriteRaw(ResourceBytes& out, std::string_view text) {
  for (char c : text) WriteByte(out, std::uint8_t(c));
}

constexpr void PadWithNuls(ResourceBytes& out, std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) WriteByte(out, 0);
}

constexpr std::int32_t NulsToMultipleOf4(std::int32_t length) { return (4 - length % 4) % 4; }

// Length byte, characters, NULs up to the next multiple of 4 (counted from the
// length byte).
constexpr void WritePaddedPascalString(ResourceBytes& out, std::string_view text) {
  if (text.size() > 255) out.failed = true;
  WriteByte(out, std::uint8_t(text.size()));
  WriteRaw(out, text);
  PadWithNuls(out, NulsToMultipleOf4(std::int32_t(text.size()) + 1));
}

// Characters and terminator, then 1 to 4 NULs reaching a multiple of 4: a
// terminator that already ends on a multiple of 4 is followed by four more.
constexpr void WritePaddedCString(ResourceBytes& out, std::string_view text) {
  WriteRaw(out, text);
  WriteByte(out, 0);
  const std::int32_t pad = NulsToMultipleOf4(std::int32_t(text.size()) + 1);
  PadWithNuls(out, pad == 0 ? 4 : pad);
}

// Terminology strings: length byte and characters, no padding; an empty string
// is a single zero byte.
constexpr void WriteUnpaddedPascalString(ResourceBytes& out, std::string_view text) {
  if (text.size() > 255) out.failed = true;
  WriteByte(out, std::uint8_t(text.size()));
  WriteRaw(out, text);
}

}  // namespace plugin
