// AVX-512 forms of the per-sample operations (F and BW): 64 bytes or 16
// floats at a time, lane for lane what the AVX2 forms compute. Include only
// where AVX-512 code generation is enabled (kernels_avx512.cpp).
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "noise/level_shape.h"
#include "noise/scalar_ops.h"

namespace plugin {
// Internal linkage: each kernel file compiles its own copy for its own target.
namespace {

struct Avx512Bytes {
  using Sample = std::uint8_t;
  using Scalar = ScalarBytes;
  static constexpr bool kLowBlockFirst = true;
  static constexpr bool kSpreadsBlocks = true;
  // Its vectors fill a line: the plain pieces at a streamed row's ends would
  // take a whole line each (measured faster streamed, in 16-byte pieces; for
  // the narrower vectors and for floats it made no difference or was slower).
  static constexpr bool kStreamsRowEnds = true;
  using V = __m512i;
  static constexpr std::int32_t kWidth = 64;

  struct Level {
    __m128i shift;
    __m512i mask, half;
  };
  static Level Prepare(const LevelShape& shape) {
    return {_mm_cvtsi32_si128(shape.shift), _mm512_set1_epi8(static_cast<char>(shape.mask)),
            _mm512_set1_epi8(static_cast<char>(shape.half))};
  }

  static V Load(const Sample* p) { return _mm512_loadu_si512(p); }
  static void Store(Sample* p, V v) { _mm512_storeu_si512(p, v); }
  // p aligned to 64 bytes; past the caches, ordered by FenceStreams.
  static void Stream(Sample* p, V v) { _mm512_stream_si512(reinterpret_cast<__m512i*>(p), v); }
  static void FenceStreams() { _mm_sfence(); }

  // As Avx2Bytes::Edge, in four 128-bit lanes.
  static V Edge(V a, V b, V c, V d) {
    const __m512i weightsAb = _mm512_set1_epi16(static_cast<short>((19 << 8) | 0xFD));
    const __m512i weightsCd = _mm512_set1_epi16(static_cast<short>((0xFD << 8) | 19));
    const __m512i round = _mm512_set1_epi16(15);
    const __m512i low = _mm512_add_epi16(_mm512_maddubs_epi16(_mm512_unpacklo_epi8(a, b), weightsAb),
                                         _mm512_maddubs_epi16(_mm512_unpacklo_epi8(c, d), weightsCd));
    const __m512i high = _mm512_add_epi16(_mm512_maddubs_epi16(_mm512_unpackhi_epi8(a, b), weightsAb),
                                          _mm512_maddubs_epi16(_mm512_unpackhi_epi8(c, d), weightsCd));
    return _mm512_packus_epi16(_mm512_srai_epi16(_mm512_add_epi16(low, round), 5),
                               _mm512_srai_epi16(_mm512_add_epi16(high, round), 5));
  }
  static V Interior(V a, V b, V c, V d) { return Edge(a, b, c, d); }
  static V InteriorFirst(V a, V b, V c, V d) { return Edge(a, b, c, d); }

  // As Avx2Bytes::SpreadBlock, in four 128-bit lanes.
  static void SpreadBlock(const Sample* s, V& low, V& high) {
    const __m512i weightsAb = _mm512_set1_epi16(static_cast<short>((19 << 8) | 0xFD));
    const __m512i weightsCd = _mm512_set1_epi16(static_cast<short>((0xFD << 8) | 19));
    const __m512i round = _mm512_set1_epi16(15);
    const __m512i here = Load(s);
    const __m512i even =
        _mm512_add_epi16(_mm512_maddubs_epi16(Load(s - 1), weightsAb), _mm512_maddubs_epi16(Load(s + 1), weightsCd));
    const __m512i odd =
        _mm512_add_epi16(_mm512_maddubs_epi16(here, weightsAb), _mm512_maddubs_epi16(Load(s + 2), weightsCd));
    const __m512i packed = _mm512_packus_epi16(_mm512_srai_epi16(_mm512_add_epi16(even, round), 5),
                                               _mm512_srai_epi16(_mm512_add_epi16(odd, round), 5));
    const __m512i order = _mm512_broadcast_i32x4(_mm_setr_epi8(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15));
    Interleave(here, _mm512_shuffle_epi8(packed, order), low, high);
  }

  // The unpacks work within 128-bit lanes; the two permutes put the lanes
  // back in order (lane i of the low and high halves, alternately).
  static void Interleave(V even, V odd, V& low, V& high) {
    const __m512i lanesLow = _mm512_unpacklo_epi8(even, odd);
    const __m512i lanesHigh = _mm512_unpackhi_epi8(even, odd);
    low = _mm512_permutex2var_epi64(lanesLow, _mm512_setr_epi64(0, 1, 8, 9, 2, 3, 10, 11), lanesHigh);
    high = _mm512_permutex2var_epi64(lanesLow, _mm512_setr_epi64(4, 5, 12, 13, 6, 7, 14, 15), lanesHigh);
  }

  static V AddLevel(V samples, const std::uint8_t* run, const Level& level) {
    const __m512i j = _mm512_loadu_si512(run);
    const __m512i offsets = _mm512_sub_epi8(_mm512_and_si512(_mm512_srl_epi16(j, level.shift), level.mask), level.half);
    const __m512i bias = _mm512_set1_epi8(static_cast<char>(0x80));
    return _mm512_xor_si512(_mm512_adds_epi8(_mm512_xor_si512(samples, bias), offsets), bias);
  }
  // A level of offsets (j AND 1) − 1 (see LowBitLevelOps).
  static V AddLowBitLevel(V samples, const std::uint8_t* run) {
    return _mm512_subs_epu8(samples, _mm512_andnot_si512(_mm512_loadu_si512(run), _mm512_set1_epi8(1)));
  }
};

struct Avx512Floats {
  using Sample = float;
  using Scalar = ScalarFloats;
  static constexpr bool kLowBlockFirst = true;
  using V = __m512;
  static constexpr std::int32_t kWidth = 16;

  struct Level {
    __m128i shift;
    __m512i mask, half;
  };
  static Level Prepare(const LevelShape& shape) {
    return {_mm_cvtsi32_si128(shape.shift), _mm512_set1_epi32(shape.mask), _mm512_set1_epi32(shape.half)};
  }

  static V Load(const Sample* p) { return _mm512_loadu_ps(p); }
  static void Store(Sample* p, V v) { _mm512_storeu_ps(p, v); }
  static void Stream(Sample* p, V v) { _mm512_stream_ps(p, v); }
  static void FenceStreams() { _mm_sfence(); }

  static V Edge(V a, V b, V c, V d) {
    const __m512 outer = _mm512_mul_ps(_mm512_add_ps(a, d), _mm512_set1_ps(-0.09375f));
    const __m512 inner = _mm512_mul_ps(_mm512_add_ps(b, c), _mm512_set1_ps(0.59375f));
    return _mm512_add_ps(outer, inner);
  }
  static V Triple(V s) { return _mm512_mul_ps(s, _mm512_set1_ps(3.0f)); }
  static V Weighted(V s) { return _mm512_add_ps(_mm512_mul_ps(s, _mm512_set1_ps(16.0f)), Triple(s)); }
  static V Combine(V tBefore, V aFirst, V aSecond, V tAfter) {
    V v = _mm512_sub_ps(aFirst, tBefore);
    v = _mm512_add_ps(v, aSecond);
    v = _mm512_sub_ps(v, tAfter);
    return _mm512_mul_ps(v, _mm512_set1_ps(0.03125f));
  }
  static V Interior(V a, V b, V c, V d) { return Combine(Triple(a), Weighted(b), Weighted(c), Triple(d)); }
  static V InteriorFirst(V a, V b, V c, V d) {
    return Combine(Triple(a), _mm512_mul_ps(b, _mm512_set1_ps(19.0f)), Weighted(c), Triple(d));
  }

  static void Interleave(V even, V odd, V& low, V& high) {
    const __m512 lanesLow = _mm512_unpacklo_ps(even, odd);
    const __m512 lanesHigh = _mm512_unpackhi_ps(even, odd);
    low = _mm512_permutex2var_ps(lanesLow, _mm512_setr_epi32(0, 1, 2, 3, 16, 17, 18, 19, 4, 5, 6, 7, 20, 21, 22, 23),
                                 lanesHigh);
    high = _mm512_permutex2var_ps(
        lanesLow, _mm512_setr_epi32(8, 9, 10, 11, 24, 25, 26, 27, 12, 13, 14, 15, 28, 29, 30, 31), lanesHigh);
  }

  static V AddLevel(V samples, const std::uint8_t* run, const Level& level) {
    const __m512i j = _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(run)));
    const __m512i offsets =
        _mm512_sub_epi32(_mm512_and_si512(_mm512_srl_epi32(j, level.shift), level.mask), level.half);
    const __m512 scaled = _mm512_mul_ps(_mm512_cvtepi32_ps(offsets), _mm512_set1_ps(kFloatOffsetScale));
    return _mm512_add_ps(samples, scaled);
  }
};

}  // namespace
}  // namespace plugin
