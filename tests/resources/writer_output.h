// The bytes the module's resource writer produces, as the tests see them.
#pragma once

#include <cstdint>
#include <string_view>

#include "generated_resources.h"
#include "resource_reader.h"

inline resource_reader::Bytes WriterOutput(std::string_view type, std::int32_t id) {
  for (const GeneratedResource& resource : kGeneratedResources)
    if (resource.type == type && resource.id == id)
      return resource_reader::Bytes(resource.bytes.bytes.begin(), resource.bytes.bytes.begin() + resource.bytes.size);
  return {};
}
