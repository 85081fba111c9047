// Shared helpers of the noise tests: field buffers with guarded padding, random
// tables drawn like a start draws them, the kinds of vector instructions to
// check, and bitwise comparison with the reference model.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host_abi/platform.h"
#include "noise/noise.h"
#include "noise_reference.h"

namespace noise_test {

constexpr std::uint8_t kPaddingByte = 0xA5;

// Every kind of vector instructions this processor runs.
inline std::vector<plugin::NoiseKernel> Kernels() {
  std::vector<plugin::NoiseKernel> kinds{plugin::NoiseKernel::sse2};
  if (plugin::NoiseKernelAvailable(plugin::NoiseKernel::avx2)) kinds.push_back(plugin::NoiseKernel::avx2);
  if (plugin::NoiseKernelAvailable(plugin::NoiseKernel::avx512)) kinds.push_back(plugin::NoiseKernel::avx512);
  return kinds;
}
inline const char* KernelName(plugin::NoiseKernel kernel) {
  switch (kernel) {
    case plugin::NoiseKernel::avx512:
      return "avx512";
    case plugin::NoiseKernel::avx2:
      return "avx2";
    case plugin::NoiseKernel::sse2:
      break;
  }
  return "sse2";
}

// rows × columns samples at a row stride with padding bytes beyond each row.
template <typename Sample>
struct Buffer {
  std::int32_t rows = 0;
  std::int32_t columns = 0;
  std::int32_t rowStride = 0;  // bytes
  std::vector<std::uint8_t> bytes;

  Buffer(std::int32_t r, std::int32_t c, std::int32_t extraBytes = 8) : rows(r), columns(c) {
    rowStride = (std::int32_t(sizeof(Sample)) * c + extraBytes + 3) & ~3;
    bytes.assign(std::size_t(rows) * std::size_t(rowStride), kPaddingByte);
  }
  Sample* Data() { return reinterpret_cast<Sample*>(bytes.data()); }
  Sample Get(std::int32_t r, std::int32_t c) const {
    Sample s;
    std::memcpy(&s, bytes.data() + std::size_t(r) * std::size_t(rowStride) + sizeof(Sample) * std::size_t(c),
                sizeof(Sample));
    return s;
  }
  void Set(std::int32_t r, std::int32_t c, Sample s) {
    std::memcpy(bytes.data() + std::size_t(r) * std::size_t(rowStride) + sizeof(Sample) * std::size_t(c), &s,
                sizeof(Sample));
  }
  bool PaddingIntact() const {
    for (std::int32_t r = 0; r < rows; ++r)
      for (std::size_t b = sizeof(Sample) * std::size_t(columns); b < std::size_t(rowStride); ++b)
        if (bytes[std::size_t(r) * std::size_t(rowStride) + b] != kPaddingByte) return false;
    return true;
  }
};

template <typename Sample>
std::uint32_t Bits(Sample s) {
  if constexpr (sizeof(Sample) == 4)
    return std::bit_cast<std::uint32_t>(s);
  else
    return s;
}

// Compares the top-left rows × columns of a buffer with a reference field, bit
// for bit; answers "" or a description of the first difference.
template <typename Sample>
std::string FirstDifference(const Buffer<Sample>& buffer, const ref::Field<Sample>& expected) {
  for (std::int32_t r = 0; r < expected.rows; ++r)
    for (std::int32_t c = 0; c < expected.columns; ++c)
      if (Bits(buffer.Get(r, c)) != Bits(expected.At(r, c)))
        return "first difference at row " + std::to_string(r) + ", column " + std::to_string(c) + ": " +
               std::to_string(double(buffer.Get(r, c))) + " instead of " + std::to_string(double(expected.At(r, c)));
  return "";
}

// A table as a start draws it: seeds the runtime generator, filterWidth + 8192
// draws, readable to columns + 8192 (zero past the filled part).
inline std::vector<std::uint8_t> DrawTable(std::uint32_t seed, std::int32_t filterWidth, std::int32_t columns) {
  return ref::BuildRandomTable(seed, filterWidth + 8192, std::max(filterWidth, columns) + 8192);
}

// Alerts sounded through Calls() so far.
inline std::int32_t& Alerts() {
  static std::int32_t alerts = 0;
  return alerts;
}
inline std::int32_t AlertCount() { return Alerts(); }
inline void CountAlert() { ++Alerts(); }

// What a synthesis asks of its caller: the given poll, the generator the
// reference model draws from too, and a counted alert.
inline plugin::NoiseCalls Calls(plugin::AbortPoll poll = nullptr) { return {poll, PlatformRand, CountAlert}; }

// The value the generator gives after skip draws following the seeding.
inline int DrawAfter(std::uint32_t seed, std::int64_t skip) {
  PlatformSrand(seed);
  for (std::int64_t i = 0; i < skip; ++i) PlatformRand();
  return PlatformRand();
}

}  // namespace noise_test
