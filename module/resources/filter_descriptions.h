// What the host is told about each of the two filters: the facts that differ
// between them, shared by their property lists and their terminology.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "host_abi/script_params.h"

namespace plugin {

// The scripting event a filter stands for, and the terminology resource that
// declares it.
struct FilterEvent {
  std::uint32_t eventClass;
  std::uint32_t eventCode;
  std::int16_t terminologyId;
  std::string_view eventName;  // localisation key, '=', default text
};

struct FilterDescription {
  std::int16_t propertyListId;
  std::string_view name;
  std::string_view localizedName;  // localisation key, '=', the name
  std::string_view enableExpression;
  std::string_view entryName;  // the export that runs the filter
  std::array<std::uint8_t, 4> mode;
  std::array<std::uint8_t, 28> fici;  // seven rows of four bytes, in file order
  FilterEvent event;
};

constexpr std::string_view kCategory = "Render";
constexpr std::string_view kLocalizedCategory = "$$$/Filters/Categories/Render=Render";

constexpr FilterDescription kPlainFilterDescription = {
    .propertyListId = 16000,
    .name = "Orvel",
    .localizedName = "$$$/VantorPlugin/PIPLInfo/PluginName/Orvel=Orvel",
    .enableExpression =
        "in (KSTRM_ImageMode, GrayScaleMode,RGBMode, CMYKMode, LabMode, MultichannelMode,"
        "DuotoneMode, Gray16Mode, RGB48Mode,CMYK64Mode, Lab48Mode,DeepMultichannelMode, "
        "Duotone16Mode, RGB96Mode, Gray32Mode)",
    .entryName = "PLAIN_ORVEL_ENTRY",
    .mode = {0x5F, 0xC0, 0x00, 0x00},
    .fici = {0x01, 0x01, 0x01, 0x00,  //
             0x01, 0x01, 0x01, 0x00,  //
             0x01, 0x01, 0x01, 0x00,  //
             0x01, 0x09, 0x03, 0x00,  //
             0x01, 0x09, 0x03, 0x00,  //
             0x01, 0x01, 0x01, 0x00,  //
             0x01, 0x01, 0x01, 0x00},
    .event = {.eventClass = FourCharCode("Fltr"),
              .eventCode = FourCharCode("Orvl"),
              .terminologyId = 128,
              .eventName = "$$$/AETE/Orvel=Orvel"},
};

// Lab modes are left out of the difference filter's modes and expression.
constexpr FilterDescription kDifferenceFilterDescription = {
    .propertyListId = 17000,
    .name = "Difference Orvel",
    .localizedName = "$$$/VantorPlugin/PIPLInfo/PluginName/DifferenceOrvel=Difference Orvel",
    .enableExpression =
        "in (KSTRM_ImageMode, GrayScaleMode,RGBMode, CMYKMode, MultichannelMode,"
        "DuotoneMode, Gray16Mode, RGB48Mode,CMYK64Mode,DeepMultichannelMode, "
        "Duotone16Mode, RGB96Mode, Gray32Mode)",
    .entryName = "DIFFERENCE_ORVEL_ENTRY",
    .mode = {0x5F, 0x80, 0x00, 0x00},
    .fici = {0x01, 0x01, 0x00, 0x00,  //
             0x01, 0x01, 0x00, 0x00,  //
             0x01, 0x01, 0x00, 0x00,  //
             0x00, 0x00, 0x00, 0x00,  //
             0x00, 0x00, 0x00, 0x00,  //
             0x01, 0x01, 0x00, 0x00,  //
             0x01, 0x01, 0x00, 0x00},
    .event = {.eventClass = FourCharCode("Fltr"),
              .eventCode = FourCharCode("DfrO"),
              .terminologyId = 129,
              .eventName = "$$$/AETE/DifferenceOrvel=Difference Orvel"},
};

// A localised text: a key under "$$$/", an equals sign, then the default text.
constexpr bool IsLocalizedAs(std::string_view localized, std::string_view text) {
  return localized.starts_with("$$$/") && localized.size() > text.size() + 4 && localized.ends_with(text) &&
         localized[localized.size() - text.size() - 1] == '=';
}

static_assert(IsLocalizedAs(kLocalizedCategory, kCategory));
static_assert(IsLocalizedAs(kPlainFilterDescription.localizedName, kPlainFilterDescription.name));
static_assert(IsLocalizedAs(kDifferenceFilterDescription.localizedName, kDifferenceFilterDescription.name));
static_assert(kPlainFilterDescription.enableExpression.size() == 196);
static_assert(kDifferenceFilterDescription.enableExpression.size() == 176);

}  // namespace plugin
