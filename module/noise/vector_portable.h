// Portable forms of the SSE2 operations, for targets without vector
// instructions (a WebAssembly engine without SIMD): the same 16 bytes or 4
// floats per vector, every lane computed by the scalar form.
#pragma once

#include <cstdint>
#include <cstring>

#include "noise/level_shape.h"
#include "noise/scalar_ops.h"

namespace plugin {
// Internal linkage, as the other kinds.
namespace {

template <class SampleType, class ScalarOps, std::int32_t kLanes>
struct PortableLanes {
  using Sample = SampleType;
  using Scalar = ScalarOps;
  struct V {
    Sample lane[kLanes];
  };
  static constexpr std::int32_t kWidth = kLanes;

  using Level = LevelShape;
  static Level Prepare(const LevelShape& shape) { return shape; }

  static V Load(const Sample* p) {
    V v;
    std::memcpy(v.lane, p, sizeof v.lane);
    return v;
  }
  static void Store(Sample* p, V v) { std::memcpy(p, v.lane, sizeof v.lane); }
  static void Stream(Sample* p, V v) { Store(p, v); }
  static void FenceStreams() {}

  template <typename Op>
  static V Lanes(V a, V b, V c, V d, Op op) {
    V v;
    for (std::int32_t i = 0; i < kLanes; ++i) v.lane[i] = op(a.lane[i], b.lane[i], c.lane[i], d.lane[i]);
    return v;
  }
  static V Edge(V a, V b, V c, V d) { return Lanes(a, b, c, d, Scalar::Edge); }
  static V Interior(V a, V b, V c, V d) { return Lanes(a, b, c, d, Scalar::Interior); }
  static V InteriorFirst(V a, V b, V c, V d) { return Lanes(a, b, c, d, Scalar::InteriorFirst); }

  static void Interleave(V even, V odd, V& low, V& high) {
    constexpr std::int32_t kHalf = kLanes / 2;
    for (std::int32_t i = 0; i < kHalf; ++i) {
      low.lane[2 * i] = even.lane[i];
      low.lane[2 * i + 1] = odd.lane[i];
      high.lane[2 * i] = even.lane[kHalf + i];
      high.lane[2 * i + 1] = odd.lane[kHalf + i];
    }
  }

  static V AddLevel(V samples, const std::uint8_t* run, const Level& level) {
    for (std::int32_t i = 0; i < kLanes; ++i) samples.lane[i] = Scalar::AddLevel(samples.lane[i], run[i], level);
    return samples;
  }
};

using PortableBytes = PortableLanes<std::uint8_t, ScalarBytes, 16>;
using PortableFloats = PortableLanes<float, ScalarFloats, 4>;

}  // namespace
}  // namespace plugin
