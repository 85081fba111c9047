// The document the host serves a module: the only part of the host that
// picture files need.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/host_interface.h"

namespace host {

// The document the editor holds: planar, each plane rows of rowStride bytes.
struct Document {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t planes = 0;
  std::int32_t bitsPerSample = 8;
  std::int16_t colorMode = kModeGrey;
  std::int32_t rowStride = 0;         // bytes; at least width × bytes per sample
  std::vector<std::uint8_t> samples;  // planes × height × rowStride bytes

  std::uint8_t* Row(std::int32_t plane, std::int32_t y) {
    return samples.data() + (std::size_t(plane) * std::size_t(height) + std::size_t(y)) * std::size_t(rowStride);
  }
  const std::uint8_t* Row(std::int32_t plane, std::int32_t y) const {
    return samples.data() + (std::size_t(plane) * std::size_t(height) + std::size_t(y)) * std::size_t(rowStride);
  }
};
// A zero-filled document; rowPadding extra bytes end every row.
Document MakeDocument(std::int32_t width, std::int32_t height, std::int32_t planes, std::int32_t bitsPerSample,
                      std::int16_t colorMode, std::int32_t rowPadding = 0);

}  // namespace host
