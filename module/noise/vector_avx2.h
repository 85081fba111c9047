// AVX2 forms of the per-sample operations: 32 bytes or 8 floats at a time.
// Include only where AVX2 code generation is enabled (kernels_avx2.cpp).
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "noise/level_shape.h"
#include "noise/scalar_ops.h"

namespace plugin {
// Internal linkage: each kernel file compiles its own copy for its own target.
namespace {

struct Avx2Bytes {
  using Sample = std::uint8_t;
  using Scalar = ScalarBytes;
  static constexpr bool kLowBlockFirst = true;
  static constexpr bool kSpreadsBlocks = true;
  using V = __m256i;
  static constexpr std::int32_t kWidth = 32;

  struct Level {
    __m128i shift;
    __m256i mask, half;
  };
  static Level Prepare(const LevelShape& shape) {
    return {_mm_cvtsi32_si128(shape.shift), _mm256_set1_epi8(static_cast<char>(shape.mask)),
            _mm256_set1_epi8(static_cast<char>(shape.half))};
  }

  static V Load(const Sample* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
  static void Store(Sample* p, V v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
  // p aligned to 32 bytes; past the caches, ordered by FenceStreams.
  static void Stream(Sample* p, V v) { _mm256_stream_si256(reinterpret_cast<__m256i*>(p), v); }
  static void FenceStreams() { _mm_sfence(); }

  // Byte pairs (a, b) and (c, d) times (−3, 19) and (19, −3), summed in
  // 16-bit lanes (no saturation: each pair lies in −765..4845).
  static V Edge(V a, V b, V c, V d) {
    const __m256i weightsAb = _mm256_set1_epi16(static_cast<short>((19 << 8) | 0xFD));
    const __m256i weightsCd = _mm256_set1_epi16(static_cast<short>((0xFD << 8) | 19));
    const __m256i round = _mm256_set1_epi16(15);
    const __m256i low = _mm256_add_epi16(_mm256_maddubs_epi16(_mm256_unpacklo_epi8(a, b), weightsAb),
                                         _mm256_maddubs_epi16(_mm256_unpacklo_epi8(c, d), weightsCd));
    const __m256i high = _mm256_add_epi16(_mm256_maddubs_epi16(_mm256_unpackhi_epi8(a, b), weightsAb),
                                          _mm256_maddubs_epi16(_mm256_unpackhi_epi8(c, d), weightsCd));
    return _mm256_packus_epi16(_mm256_srai_epi16(_mm256_add_epi16(low, round), 5),
                               _mm256_srai_epi16(_mm256_add_epi16(high, round), 5));
  }
  static V Interior(V a, V b, V c, V d) { return Edge(a, b, c, d); }
  static V InteriorFirst(V a, V b, V c, V d) { return Edge(a, b, c, d); }

  // A row's new positions 2k … 2k + 2W − 1 from its old samples s[k − 1 …
  // k + W + 1], s = row + k. The four taps of a new odd position lie side by
  // side in memory, so the multiply-adds take their byte pairs straight from
  // loads, without the unpacks of Edge: word p of the loads from s − 1 and
  // s + 1 holds the pairs of old sample k + 2p, of those from s and s + 2 the
  // pairs of k + 2p + 1. Packed, each 128-bit lane holds its results for the
  // even old samples, then for the odd ones; a shuffle within the lanes puts
  // them in order.
  static void SpreadBlock(const Sample* s, V& low, V& high) {
    const __m256i weightsAb = _mm256_set1_epi16(static_cast<short>((19 << 8) | 0xFD));
    const __m256i weightsCd = _mm256_set1_epi16(static_cast<short>((0xFD << 8) | 19));
    const __m256i round = _mm256_set1_epi16(15);
    const __m256i here = Load(s);
    const __m256i even =
        _mm256_add_epi16(_mm256_maddubs_epi16(Load(s - 1), weightsAb), _mm256_maddubs_epi16(Load(s + 1), weightsCd));
    const __m256i odd =
        _mm256_add_epi16(_mm256_maddubs_epi16(here, weightsAb), _mm256_maddubs_epi16(Load(s + 2), weightsCd));
    const __m256i packed = _mm256_packus_epi16(_mm256_srai_epi16(_mm256_add_epi16(even, round), 5),
                                               _mm256_srai_epi16(_mm256_add_epi16(odd, round), 5));
    const __m256i order =
        _mm256_broadcastsi128_si256(_mm_setr_epi8(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15));
    Interleave(here, _mm256_shuffle_epi8(packed, order), low, high);
  }

  static void Interleave(V even, V odd, V& low, V& high) {
    const __m256i lanesLow = _mm256_unpacklo_epi8(even, odd);
    const __m256i lanesHigh = _mm256_unpackhi_epi8(even, odd);
    low = _mm256_permute2x128_si256(lanesLow, lanesHigh, 0x20);
    high = _mm256_permute2x128_si256(lanesLow, lanesHigh, 0x31);
  }

  static V AddLevel(V samples, const std::uint8_t* run, const Level& level) {
    const __m256i j = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(run));
    const __m256i offsets = _mm256_sub_epi8(_mm256_and_si256(_mm256_srl_epi16(j, level.shift), level.mask), level.half);
    const __m256i bias = _mm256_set1_epi8(static_cast<char>(0x80));
    return _mm256_xor_si256(_mm256_adds_epi8(_mm256_xor_si256(samples, bias), offsets), bias);
  }
  // A level of offsets (j AND 1) − 1 (see LowBitLevelOps).
  static V AddLowBitLevel(V samples, const std::uint8_t* run) {
    const __m256i j = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(run));
    return _mm256_subs_epu8(samples, _mm256_andnot_si256(j, _mm256_set1_epi8(1)));
  }
};

struct Avx2Floats {
  using Sample = float;
  using Scalar = ScalarFloats;
  static constexpr bool kLowBlockFirst = true;
  using V = __m256;
  static constexpr std::int32_t kWidth = 8;

  struct Level {
    __m128i shift;
    __m256i mask, half;
  };
  static Level Prepare(const LevelShape& shape) {
    return {_mm_cvtsi32_si128(shape.shift), _mm256_set1_epi32(shape.mask), _mm256_set1_epi32(shape.half)};
  }

  static V Load(const Sample* p) { return _mm256_loadu_ps(p); }
  static void Store(Sample* p, V v) { _mm256_storeu_ps(p, v); }
  static void Stream(Sample* p, V v) { _mm256_stream_ps(p, v); }
  static void FenceStreams() { _mm_sfence(); }

  static V Edge(V a, V b, V c, V d) {
    const __m256 outer = _mm256_mul_ps(_mm256_add_ps(a, d), _mm256_set1_ps(-0.09375f));
    const __m256 inner = _mm256_mul_ps(_mm256_add_ps(b, c), _mm256_set1_ps(0.59375f));
    return _mm256_add_ps(outer, inner);
  }
  static V Triple(V s) { return _mm256_mul_ps(s, _mm256_set1_ps(3.0f)); }
  static V Weighted(V s) { return _mm256_add_ps(_mm256_mul_ps(s, _mm256_set1_ps(16.0f)), Triple(s)); }
  static V Combine(V tBefore, V aFirst, V aSecond, V tAfter) {
    V v = _mm256_sub_ps(aFirst, tBefore);
    v = _mm256_add_ps(v, aSecond);
    v = _mm256_sub_ps(v, tAfter);
    return _mm256_mul_ps(v, _mm256_set1_ps(0.03125f));
  }
  static V Interior(V a, V b, V c, V d) { return Combine(Triple(a), Weighted(b), Weighted(c), Triple(d)); }
  static V InteriorFirst(V a, V b, V c, V d) {
    return Combine(Triple(a), _mm256_mul_ps(b, _mm256_set1_ps(19.0f)), Weighted(c), Triple(d));
  }

  static void Interleave(V even, V odd, V& low, V& high) {
    const __m256 lanesLow = _mm256_unpacklo_ps(even, odd);
    const __m256 lanesHigh = _mm256_unpackhi_ps(even, odd);
    low = _mm256_permute2f128_ps(lanesLow, lanesHigh, 0x20);
    high = _mm256_permute2f128_ps(lanesLow, lanesHigh, 0x31);
  }

  static V AddLevel(V samples, const std::uint8_t* run, const Level& level) {
    const __m256i j = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(run)));
    const __m256i offsets =
        _mm256_sub_epi32(_mm256_and_si256(_mm256_srl_epi32(j, level.shift), level.mask), level.half);
    const __m256 scaled = _mm256_mul_ps(_mm256_cvtepi32_ps(offsets), _mm256_set1_ps(kFloatOffsetScale));
    return _mm256_add_ps(samples, scaled);
  }
};

}  // namespace
}  // namespace plugin
