// A filter's property list (resource type PIPL): a structured description of
// its fifteen properties, and the bytes the host reads.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "resources/byte_writer.h"
#include "resources/filter_descriptions.h"

namespace plugin {

enum class PropertyForm : std::uint8_t {
  integer,           // one 32-bit integer
  code,              // one four-character code
  paddedString,      // length-prefixed, NULs to a multiple of 4
  terminatedString,  // NUL-terminated, 1 to 4 further NULs to a multiple of 4
  rawBytes,          // bytes as they stand in the file
  terminologyLink,   // 0, event class, event code, terminology id, 0
};

struct Property {
  std::uint32_t key;
  PropertyForm form;
  std::uint32_t number = 0;  // integer, code
  std::string_view text = {};
  std::array<std::uint8_t, 28> bytes = {};
  std::int32_t byteCount = 0;
  FilterEvent event = {};
};

constexpr std::uint32_t kVendorCode = FourCharCode("7XQR");
constexpr std::uint32_t kModuleKindCode = FourCharCode("7XNT");
constexpr std::uint32_t kAnyHostCode = FourCharCode("    ");
constexpr std::int32_t kPropertyCount = 15;

constexpr std::array<std::uint8_t, 28> FirstBytes(const std::array<std::uint8_t, 4>& four) {
  return {four[0], four[1], four[2], four[3]};
}

constexpr std::array<Property, kPropertyCount> PropertiesOf(const FilterDescription& filter) {
  return {{
      {.key = FourCharCode("nabo"), .form = PropertyForm::integer, .number = 1},
      {.key = FourCharCode("kind"), .form = PropertyForm::code, .number = kModuleKindCode},
      {.key = FourCharCode("name"), .form = PropertyForm::paddedString, .text = filter.name},
      {.key = FourCharCode("catg"), .form = PropertyForm::paddedString, .text = kCategory},
      {.key = FourCharCode("znam"), .form = PropertyForm::paddedString, .text = filter.localizedName},
      {.key = FourCharCode("zcat"), .form = PropertyForm::paddedString, .text = kLocalizedCategory},
      {.key = FourCharCode("vers"), .form = PropertyForm::integer, .number = 0x00040000},
      {.key = FourCharCode("prty"), .form = PropertyForm::integer, .number = 0},
      {.key = FourCharCode("mode"), .form = PropertyForm::rawBytes, .bytes = FirstBytes(filter.mode), .byteCount = 4},
      {.key = FourCharCode("enbl"), .form = PropertyForm::terminatedString, .text = filter.enableExpression},
      {.key = FourCharCode("flly"), .form = PropertyForm::rawBytes, .bytes = {0x80, 0, 0, 0}, .byteCount = 4},
      {.key = FourCharCode("host"), .form = PropertyForm::code, .number = kAnyHostCode},
      {.key = FourCharCode("8664"), .form = PropertyForm::terminatedString, .text = filter.entryName},
      {.key = FourCharCode("fici"), .form = PropertyForm::rawBytes, .bytes = filter.fici, .byteCount = 28},
      {.key = FourCharCode("hstm"), .form = PropertyForm::terminologyLink, .event = filter.event},
  }};
}

constexpr void WritePropertyData(ResourceBytes& out, const Property& property) {
  switch (property.form) {
    case PropertyForm::integer:
      WriteInt32(out, property.number);
      break;
    case PropertyForm::code:
      WriteCode(out, property.number);
      break;
    case PropertyForm::paddedString:
      WritePaddedPascalString(out, property.text);
      break;
    case PropertyForm::terminatedString:
      WritePaddedCString(out, property.text);
      break;
    case PropertyForm::rawBytes:
      for (std::int32_t i = 0; i < property.byteCount; ++i) WriteByte(out, property.bytes[std::size_t(i)]);
      break;
    case PropertyForm::terminologyLink:
      WriteInt32(out, 0);
      WriteCode(out, property.event.eventClass);
      WriteCode(out, property.event.eventCode);
      WriteInt32(out, std::uint32_t(property.event.terminologyId));
      WriteInt32(out, 0);
      break;
  }
}

// The data length is known once the data is written: the length field is
// reserved, then filled in. Every length here is a multiple of 4, so each
// property follows the previous one directly.
constexpr void WriteProperty(ResourceBytes& out, const Property& property) {
  WriteCode(out, kVendorCode);
  WriteCode(out, property.key);
  WriteInt32(out, 0);  // id
  const std::int32_t lengthAt = out.size;
  WriteInt32(out, 0);
  const std::int32_t dataAt = out.size;
  WritePropertyData(out, property);
  if (out.failed) return;
  const std::uint32_t length = std::uint32_t(out.size - dataAt);
  if (length % 4 != 0) out.failed = true;  // would need padding the host's lists never have
  for (std::int32_t i = 0; i < 4; ++i)
    out.bytes[std::size_t(lengthAt) + std::size_t(i)] = std::uint8_t(length >> (8 * i));
}

constexpr ResourceBytes PropertyListBytes(const FilterDescription& filter) {
  ResourceBytes out;
  WriteInt16(out, 1);
  WriteInt32(out, 0);  // version
  WriteInt32(out, kPropertyCount);
  for (const Property& property : PropertiesOf(filter)) WriteProperty(out, property);
  return out;
}

static_assert(PropertyListBytes(kPlainFilterDescription).size == 654);
static_assert(!PropertyListBytes(kPlainFilterDescription).failed);
static_assert(!PropertyListBytes(kDifferenceFilterDescription).failed);

}  // namespace plugin
