// SSE2 forms of the per-sample operations: 16 bytes or 4 floats at a time.
// Every lane computes exactly what the scalar form computes.
#pragma once

#include <emmintrin.h>
#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

#include <cstdint>
#include <cstring>

#include "noise/level_shape.h"
#include "noise/scalar_ops.h"

namespace plugin {
// Internal linkage: each kernel file compiles its own copy for its own target.
namespace {

// A level's shift of every lane by one count (a level's, below 8). SSE2
// takes the count in a vector, WebAssembly as a number. Its compiler, given
// _mm_srl_*'s vector count, or a number it may splat once outside a loop,
// shifts lane by lane: the empty asm keeps the number inside.
#if defined(__wasm_simd128__)
using ShiftCount = std::int32_t;
inline ShiftCount CountOf(std::int32_t shift) { return shift; }
inline ShiftCount InLoop(ShiftCount count) {
  __asm__ volatile("" : "+r"(count));
  return count;
}
inline __m128i ShiftRight16(__m128i v, ShiftCount count) { return wasm_u16x8_shr(v, InLoop(count)); }
inline __m128i ShiftRight32(__m128i v, ShiftCount count) { return wasm_u32x4_shr(v, InLoop(count)); }
#else
using ShiftCount = __m128i;
inline ShiftCount CountOf(std::int32_t shift) { return _mm_cvtsi32_si128(shift); }
inline __m128i ShiftRight16(__m128i v, ShiftCount count) { return _mm_srl_epi16(v, count); }
inline __m128i ShiftRight32(__m128i v, ShiftCount count) { return _mm_srl_epi32(v, count); }
#endif

struct Sse2Bytes {
  using Sample = std::uint8_t;
  using Scalar = ScalarBytes;
  using V = __m128i;
  static constexpr std::int32_t kWidth = 16;

  struct Level {
    ShiftCount shift;
    __m128i mask, half;
  };
  static Level Prepare(const LevelShape& shape) {
    return {CountOf(shape.shift), _mm_set1_epi8(static_cast<char>(shape.mask)),
            _mm_set1_epi8(static_cast<char>(shape.half))};
  }

  static V Load(const Sample* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static void Store(Sample* p, V v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
  // p aligned to 16 bytes; past the caches, ordered by FenceStreams.
  static void Stream(Sample* p, V v) { _mm_stream_si128(reinterpret_cast<__m128i*>(p), v); }
  // Streaming stores are weakly ordered, so this must run before other threads are told that the
  // streamed samples are ready.
  static void FenceStreams() { _mm_sfence(); }

  // 16-bit lanes: 19(b + c) − 3(a + d) + 15 lies in −1530..9705; the
  // arithmetic shift and the unsigned saturating pack give floor and clamp.
  static __m128i Half(__m128i a, __m128i b, __m128i c, __m128i d) {
    const __m128i inner = _mm_add_epi16(b, c);
    const __m128i outer = _mm_add_epi16(a, d);
    __m128i t = _mm_sub_epi16(_mm_mullo_epi16(inner, _mm_set1_epi16(19)), _mm_mullo_epi16(outer, _mm_set1_epi16(3)));
    // Adding 15, not 16, before the shift by 5 rounds exact halves down: a sum of 16 gives 31 >> 5
    // = 0, while 17 gives 32 >> 5 = 1. Four taps of 100 give 3215 >> 5 = 100, so flat areas keep
    // their value.
    t = _mm_add_epi16(t, _mm_set1_epi16(15));
    return _mm_srai_epi16(t, 5);
  }
  static V Edge(V a, V b, V c, V d) {
    const __m128i z = _mm_setzero_si128();
    const __m128i low =
        Half(_mm_unpacklo_epi8(a, z), _mm_unpacklo_epi8(b, z), _mm_unpacklo_epi8(c, z), _mm_unpacklo_epi8(d, z));
    const __m128i high =
        Half(_mm_unpackhi_epi8(a, z), _mm_unpackhi_epi8(b, z), _mm_unpackhi_epi8(c, z), _mm_unpackhi_epi8(d, z));
    // With b = c = 255 and a = d = 0 a lane holds 9705 >> 5 = 303, which packs to 255; negative
    // lanes pack to 0. Low goes first to restore the byte order.
    return _mm_packus_epi16(low, high);
  }
  // Integer sums are exact whatever their order, so the three filter forms can share one body
  // here; the float forms round differently and cannot.
  static V Interior(V a, V b, V c, V d) { return Edge(a, b, c, d); }
  static V InteriorFirst(V a, V b, V c, V d) { return Edge(a, b, c, d); }

  // even and odd are taken by value, so low or high may name the same variables as the inputs.
  static void Interleave(V even, V odd, V& low, V& high) {
    low = _mm_unpacklo_epi8(even, odd);
    high = _mm_unpackhi_epi8(even, odd);
  }

  // Offsets lie in −128..127: add them to the samples moved to the signed
  // range with signed saturation, which is the clamp to 0..255.
  static V AddLevel(V samples, const std::uint8_t* run, const Level& level) {
    const __m128i j = _mm_loadu_si128(reinterpret_cast<const __m128i*>(run));
    const __m128i offsets = _mm_sub_epi8(_mm_and_si128(ShiftRight16(j, level.shift), level.mask), level.half);
    const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80));
    return _mm_xor_si128(_mm_adds_epi8(_mm_xor_si128(samples, bias), offsets), bias);
  }
  // A level of offsets (j AND 1) − 1 (see LowBitLevelOps).
  static V AddLowBitLevel(V samples, const std::uint8_t* run) {
    const __m128i j = _mm_loadu_si128(reinterpret_cast<const __m128i*>(run));
    return _mm_subs_epu8(samples, _mm_andnot_si128(j, _mm_set1_epi8(1)));
  }
};

struct Sse2Floats {
  using Sample = float;
  using Scalar = ScalarFloats;
  using V = __m128;
  static constexpr std::int32_t kWidth = 4;

  struct Level {
    ShiftCount shift;
    __m128i mask, half;
  };
  static Level Prepare(const LevelShape& shape) {
    return {CountOf(shape.shift), _mm_set1_epi32(shape.mask), _mm_set1_epi32(shape.half)};
  }

  static V Load(const Sample* p) { return _mm_loadu_ps(p); }
  static void Store(Sample* p, V v) { _mm_storeu_ps(p, v); }
  // p must be aligned to 16 bytes, unlike for Store.
  static void Stream(Sample* p, V v) { _mm_stream_ps(p, v); }
  static void FenceStreams() { _mm_sfence(); }

  // The weights are −3/32 and 19/32, both exact in binary; the two inner and two outer taps sum to
  // 1. Results are neither rounded to integers nor clamped.
  static V Edge(V a, V b, V c, V d) {
    const __m128 outer = _mm_mul_ps(_mm_add_ps(a, d), _mm_set1_ps(-0.09375f));
    const __m128 inner = _mm_mul_ps(_mm_add_ps(b, c), _mm_set1_ps(0.59375f));
    return _mm_add_ps(outer, inner);
  }
  static V Triple(V s) { return _mm_mul_ps(s, _mm_set1_ps(3.0f)); }
  // Forms 19s as 16s + 3s, which can differ in the last bit from a single multiplication by 19.
  // InteriorFirst uses that single multiplication for b, so the two forms are not interchangeable
  // where results must match exactly.
  static V Weighted(V s) { return _mm_add_ps(_mm_mul_ps(s, _mm_set1_ps(16.0f)), Triple(s)); }
  // Takes taps already multiplied by 3 or 19 and divides by 32 at the end. Float addition is not
  // associative, so reordering these steps can change the last bits.
  static V Combine(V tBefore, V aFirst, V aSecond, V tAfter) {
    V v = _mm_sub_ps(aFirst, tBefore);
    v = _mm_add_ps(v, aSecond);
    v = _mm_sub_ps(v, tAfter);
    return _mm_mul_ps(v, _mm_set1_ps(0.03125f));
  }
  static V Interior(V a, V b, V c, V d) { return Combine(Triple(a), Weighted(b), Weighted(c), Triple(d)); }
  static V InteriorFirst(V a, V b, V c, V d) {
    return Combine(Triple(a), _mm_mul_ps(b, _mm_set1_ps(19.0f)), Weighted(c), Triple(d));
  }

  static void Interleave(V even, V odd, V& low, V& high) {
    low = _mm_unpacklo_ps(even, odd);
    high = _mm_unpackhi_ps(even, odd);
  }

  static V AddLevel(V samples, const std::uint8_t* run, const Level& level) {
    std::int32_t bytes;
    std::memcpy(&bytes, run, 4);
    const __m128i z = _mm_setzero_si128();
    const __m128i j = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), z), z);
    const __m128i offsets = _mm_sub_epi32(_mm_and_si128(ShiftRight32(j, level.shift), level.mask), level.half);
    const __m128 scaled = _mm_mul_ps(_mm_cvtepi32_ps(offsets), _mm_set1_ps(kFloatOffsetScale));
    return _mm_add_ps(samples, scaled);
  }
};

}  // namespace
}  // namespace plugin
