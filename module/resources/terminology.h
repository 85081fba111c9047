// A filter's scripting terminology (resource type AETE): one suite with one
// event, the filter as a command. An event terminology laid out field after
// field with no alignment padding at all, little-endian, after a leading word.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "resources/byte_writer.h"
#include "resources/filter_descriptions.h"

namespace plugin {

enum class TermForm : std::uint8_t { int8, int16, code, string };

struct TermField {
  TermForm form;
  std::uint32_t number = 0;  // int8, int16, code
  std::string_view text = {};
};

constexpr std::uint32_t kHostSuiteCode = FourCharCode("KSTM");
constexpr std::string_view kHostSuiteName = "$$$/AETE/Common/Kestrum=Kestrum";
constexpr std::uint32_t kNoReplyType = FourCharCode("null");
constexpr std::uint32_t kImageReferenceType = FourCharCode("#ImR");
constexpr std::uint16_t kDirectParameterFlags = 0xB000;  // bits 15, 13 and 12
constexpr std::int32_t kTermFieldCount = 26;

constexpr std::array<TermField, kTermFieldCount> TerminologyFields(const FilterEvent& event) {
  return {{
      {.form = TermForm::int16, .number = 1},  // leading word
      {.form = TermForm::int8, .number = 1},   // major version
      {.form = TermForm::int8, .number = 0},   // minor version
      {.form = TermForm::int16, .number = 0},  // language code
      {.form = TermForm::int16, .number = 0},  // script code
      {.form = TermForm::int16, .number = 1},  // suites
      {.form = TermForm::string, .text = kHostSuiteName},
      {.form = TermForm::string},  // suite description
      {.form = TermForm::code, .number = kHostSuiteCode},
      {.form = TermForm::int16, .number = 0},  // suite level
      {.form = TermForm::int16, .number = 0},  // suite version
      {.form = TermForm::int16, .number = 1},  // events
      {.form = TermForm::string, .text = event.eventName},
      {.form = TermForm::string},  // event description
      {.form = TermForm::code, .number = event.eventClass},
      {.form = TermForm::code, .number = event.eventCode},
      {.form = TermForm::code, .number = kNoReplyType},
      {.form = TermForm::string},              // reply description
      {.form = TermForm::int16, .number = 0},  // reply flags
      {.form = TermForm::code, .number = kImageReferenceType},
      {.form = TermForm::string},  // direct parameter description
      {.form = TermForm::int16, .number = kDirectParameterFlags},
      {.form = TermForm::int16, .number = 0},  // other parameters
      {.form = TermForm::int16, .number = 0},  // classes
      {.form = TermForm::int16, .number = 0},  // comparison operators
      {.form = TermForm::int16, .number = 0},  // enumerations
  }};
}

constexpr void WriteTermField(ResourceBytes& out, const TermField& field) {
  switch (field.form) {
    case TermForm::int8:
      WriteByte(out, std::uint8_t(field.number));
      break;
    case TermForm::int16:
      WriteInt16(out, std::uint16_t(field.number));
      break;
    case TermForm::code:
      WriteCode(out, field.number);
      break;
    case TermForm::string:
      WriteUnpaddedPascalString(out, field.text);
      break;
  }
}

constexpr ResourceBytes TerminologyBytes(const FilterEvent& event) {
  ResourceBytes out;
  for (const TermField& field : TerminologyFields(event)) WriteTermField(out, field);
  return out;
}

static_assert(!TerminologyBytes(kPlainFilterDescription.event).failed);
static_assert(!TerminologyBytes(kDifferenceFilterDescription.event).failed);

}  // namespace plugin
