// The bytes the module's resource writer produces, as the tests see them.
#pragma once

#include <cstdint>
#include <string_view>

#include "resource_reader.h"
#include "resources/generated_resources.h"

inline resource_reader::Bytes WriterOutput(std::string_view type, std::int32_t id) {
  for (const plugin::GeneratedResource& resource : plugin::kGeneratedResources)
    if (resource.type == type && resource.id == id)
      return resource_reader::Bytes(resource.bytes.bytes.begin(), resource.bytes.bytes.begin() + resource.bytes.size);
  return {};
}
