/*
 * Turns the host's filter area, depth and colour mode into the field's shape and the buffer sizes,
 * and tells whether those sizes survive narrowing to int32.
 */
#include "render/run_sizes.h"

#include <algorithm>
#include <limits>

#include "render/color_table.h"

namespace plugin {

RunSizes ComputeRunSizes(const HostRecord& record) {
  RunSizes s{};
  s.filterHeight = std::int32_t(record.filterArea.bottom) - std::int32_t(record.filterArea.top);
  s.filterWidth = std::int32_t(record.filterArea.right) - std::int32_t(record.filterArea.left);
  s.bytesPerSample = record.bitsPerSample >> 3;
  s.rows = std::max(s.filterHeight, kMinFieldExtent);
  s.columns = std::max(s.filterWidth, kMinFieldExtent);
  // At most 4 × 65535 + 3: no overflow for the depths that reach here.
  s.noiseRowStride = (s.bytesPerSample * s.columns + 3) & ~std::int32_t(3);
  s.colorPlaneCount = ColorPlaneCount(record.colorMode, record.planeCount);
  // The drawn count follows the real width, the buffer the widened one: a width of 100 draws 8292
  // bytes into a buffer of 8320, which leaves a tail of 28.
  s.randomTableSize = s.filterWidth + kRandomTableReach;
  s.randomTableBytes = std::int64_t(s.columns) + kRandomTableReach;
  s.colorTableBytes = std::int64_t(s.bytesPerSample) * kColorTableBytes8;
  // Widened before multiplying: a stride of 120000 over 30000 rows is 3.6 billion bytes, beyond
  // int32.
  s.fieldBytes = std::int64_t(s.noiseRowStride) * s.rows;
  return s;
}

bool BufferSizesFit(const RunSizes& sizes) {
  constexpr std::int64_t kLimit = std::numeric_limits<std::int32_t>::max();
  return sizes.randomTableBytes <= kLimit && sizes.colorTableBytes <= kLimit && sizes.fieldBytes <= kLimit;
}

}  // namespace plugin
