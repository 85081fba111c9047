// The start value written into a block of the field, row by row.
#include <algorithm>
#include <cstring>

#include "noise/generator.h"

namespace plugin {

void FillField8(std::uint8_t* field, std::int32_t rows, std::int32_t columns, std::int32_t rowStride,
                std::uint8_t value) {
  for (std::int32_t r = 0; r < rows; ++r)
    std::memset(field + std::ptrdiff_t(r) * rowStride, value, std::size_t(columns));
}

void FillFieldFloat(float* field, std::int32_t rows, std::int32_t columns, std::int32_t rowStride, float value) {
  for (std::int32_t r = 0; r < rows; ++r) std::fill_n(field + std::ptrdiff_t(r) * (rowStride / 4), columns, value);
}

}  // namespace plugin
