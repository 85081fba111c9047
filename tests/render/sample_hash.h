// An integer hash that fills the tables' documents, so that a document is the
// same in every build.
#pragma once

#include <cstdint>

namespace render_test {

constexpr std::uint32_t Mix(std::uint32_t x) {
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  x ^= x >> 16;
  return x;
}

}  // namespace render_test
