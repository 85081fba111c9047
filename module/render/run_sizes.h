// What a start derives from the host record: the field's shape and the sizes
// of the three host buffers. Buffer sizes are formed in 64 bits, since a large
// area at 16 or 32 bits per sample needs more than the int32 size that
// HostAllocateBuffer takes.
#pragma once

#include <cstdint>

#include "host_abi/host_record.h"

namespace plugin {

constexpr std::int32_t kMinFieldExtent = 128;
constexpr std::int32_t kRandomTableReach = 8192;

struct RunSizes {
  std::int32_t filterHeight;
  std::int32_t filterWidth;
  std::int32_t bytesPerSample;
  std::int32_t rows;     // at least 128
  std::int32_t columns;  // at least 128
  std::int32_t noiseRowStride;
  std::int32_t colorPlaneCount;
  std::int32_t randomTableSize;  // bytes drawn: the filter width + 8192
  std::int64_t randomTableBytes;
  std::int64_t colorTableBytes;
  std::int64_t fieldBytes;
};

RunSizes ComputeRunSizes(const HostRecord& record);

// True when every buffer size fits the int32 size argument of the host.
bool BufferSizesFit(const RunSizes& sizes);

}  // namespace plugin
