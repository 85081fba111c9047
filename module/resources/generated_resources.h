// The resources whose bytes are built in code, with the files that carry them
// to the resource script. Built at compile time.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "resources/about_layout.h"
#include "resources/byte_writer.h"
#include "resources/property_list.h"
#include "resources/terminology.h"

namespace plugin {

struct GeneratedResource {
  std::string_view type;  // a named resource type
  std::int16_t id;
  std::string_view fileName;  // as orvel.rc names it
  ResourceBytes bytes;
};

constexpr std::array<GeneratedResource, 5> kGeneratedResources = {{
    {"PIPL", kPlainFilterDescription.propertyListId, "pipl_plain.bin", PropertyListBytes(kPlainFilterDescription)},
    {"PIPL", kDifferenceFilterDescription.propertyListId, "pipl_difference.bin",
     PropertyListBytes(kDifferenceFilterDescription)},
    {"AETE", kPlainFilterDescription.event.terminologyId, "aete_plain.bin",
     TerminologyBytes(kPlainFilterDescription.event)},
    {"AETE", kDifferenceFilterDescription.event.terminologyId, "aete_difference.bin",
     TerminologyBytes(kDifferenceFilterDescription.event)},
    {"EXVW", 16000, "exvw_about.bin", AboutLayoutBytes()},
}};

}  // namespace plugin
