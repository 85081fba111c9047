#include "render/tile_writers.h"

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "host_abi/host_services.h"
#include "render/color_table.h"
#include "render/sample_scale.h"
#include "render/tile_walk.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace plugin {

namespace {

// Tiles of a wide document start a new page on every row, and so do the
// field rows they read: asking for the rows well ahead while the current one
// is written hides that cost. The distance is in rows; the source is only prefetched when its rows
// lie far apart as well.
constexpr std::int32_t kPrefetchRowsAhead = 16;
constexpr std::ptrdiff_t kPrefetchMinStride = 2048;
constexpr std::ptrdiff_t kCacheLine = 64;
// Write-only tile rows of this many bytes or more, 16-byte aligned, go past
// the caches: nothing in the run reads them again, and their old content
// need not be fetched. Narrower rows are written through the caches.
constexpr std::ptrdiff_t kStreamMinBytes = 64;

bool StreamsRows(const std::uint8_t* destination, std::ptrdiff_t destinationStep, std::ptrdiff_t rowBytes) {
  return rowBytes >= kStreamMinBytes && reinterpret_cast<std::uintptr_t>(destination) % 16 == 0 &&
         destinationStep % 16 == 0;
}

// Orders the streamed stores before whatever the host does next with the tile.
void FenceStreams() {
#if defined(__SSE2__)
  _mm_sfence();
#endif
}

// WebAssembly has no prefetch: its compiler drops the hint but keeps the
// hint's loop, empty, in every row.
#if defined(__wasm__)
constexpr bool kPrefetches = false;
#else
constexpr bool kPrefetches = true;
#endif

constexpr bool FarApart(std::ptrdiff_t step) { return step >= kPrefetchMinStride || step <= -kPrefetchMinStride; }

// Asks for count bytes from base + offset, a line at a time, for reading or
// (kForWriting 1) writing. The addresses are reckoned as numbers: bytes asked
// for ahead may lie past a buffer's end, where a prefetch may ask (it never
// faults) but no pointer may point.
template <int kForWriting>
inline void PrefetchBytes(const std::uint8_t* base, std::ptrdiff_t offset, std::ptrdiff_t count) {
  const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(base) + static_cast<std::uintptr_t>(offset);
  for (std::ptrdiff_t i = 0; i < count; i += kCacheLine)
    __builtin_prefetch(reinterpret_cast<const void*>(first + static_cast<std::uintptr_t>(i)), kForWriting, 3);
}

// Walks rows × (source row, destination row) and hands each pair to rowOp.
// The prefetch decisions are made once, before the first row; a destination
// written past the caches (kPrefetchDestination false) is not asked for.
// Each row is asked for with as many bytes again beyond the tile: in the
// field they are the next tile's (the walk goes left to right), and so they
// are in a document whose tiles the host delivers in place (rows far apart
// are rows of a wider picture); a row's bytes then come from memory in runs
// twice as long, which made whole runs a fifth to a quarter faster.
template <bool kPrefetchDestination = true, typename RowOp>
inline void ForEachRow(const std::uint8_t* source, std::uint8_t* destination, std::int32_t rows,
                       std::ptrdiff_t sourceStep, std::ptrdiff_t destinationStep, std::ptrdiff_t destinationBytes,
                       std::ptrdiff_t sourceBytes, RowOp rowOp) {
  if (rows <= 0 || destinationBytes <= 0) return;
  const bool prefetchDestination = kPrefetches && kPrefetchDestination && FarApart(destinationStep);
  const bool prefetchSource = kPrefetches && sourceBytes > 0 && FarApart(sourceStep);
  const std::ptrdiff_t destinationAhead = destinationStep * kPrefetchRowsAhead;
  const std::ptrdiff_t sourceAhead = sourceStep * kPrefetchRowsAhead;
  for (std::int32_t r = 0; r < rows; ++r) {
    if (r + kPrefetchRowsAhead < rows) {
      if (prefetchDestination) PrefetchBytes<1>(destination, destinationAhead, 2 * destinationBytes);
      if (prefetchSource) PrefetchBytes<0>(source, sourceAhead, 2 * sourceBytes);
    }
    rowOp(source, destination);
    source += sourceStep;
    destination += destinationStep;
  }
}

// Whole-sample step of a byte stride.
constexpr std::ptrdiff_t SampleStep(std::int32_t stride, std::int32_t sampleBytes) {
  return static_cast<std::ptrdiff_t>(stride / sampleBytes) * sampleBytes;
}

inline std::uint16_t Load16(const std::uint8_t* p) {
  std::uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void Store16(std::uint8_t* p, std::uint16_t v) { std::memcpy(p, &v, sizeof v); }
inline std::uint32_t Load32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void Store32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, sizeof v); }
inline std::uint8_t AbsDiff8(std::uint8_t a, std::uint8_t b) { return a > b ? a - b : b - a; }
inline std::uint16_t AbsDiff16(std::uint16_t a, std::uint16_t b) {
  return static_cast<std::uint16_t>(a > b ? a - b : b - a);
}
inline float FloatFromBits(std::uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}
inline std::uint32_t BitsFromFloat(float f) {
  std::uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

#if defined(__SSE2__)
// Widen8To16 on eight 16-bit lanes holding 0..255: v × 128 + ⌊(v × 128 + 127) / 255⌋,
// the division by 255 exact for 16-bit dividends as a high multiply by 0x8081.
inline __m128i Widen16Lanes(__m128i v) {
  const __m128i scaled = _mm_slli_epi16(v, 7);
  const __m128i dividend = _mm_add_epi16(scaled, _mm_set1_epi16(127));
  const __m128i quotient = _mm_srli_epi16(_mm_mulhi_epu16(dividend, _mm_set1_epi16(static_cast<short>(0x8081))), 7);
  return _mm_add_epi16(scaled, quotient);
}
inline __m128i AbsDiffU8(__m128i a, __m128i b) { return _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a)); }
inline __m128i AbsDiffU16(__m128i a, __m128i b) { return _mm_or_si128(_mm_subs_epu16(a, b), _mm_subs_epu16(b, a)); }
#endif

void Difference8Row(const std::uint8_t* s, std::uint8_t* d, std::ptrdiff_t n) {
  std::ptrdiff_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= n; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), AbsDiffU8(a, b));
  }
#endif
  for (; i < n; ++i) d[i] = AbsDiff8(s[i], d[i]);
}

void Map8Row(const std::uint8_t* s, std::uint8_t* d, std::ptrdiff_t n, const std::uint8_t* table) {
  std::ptrdiff_t i = 0;
  for (; i + 8 <= n; i += 8) {
    d[i + 0] = table[s[i + 0]];
    d[i + 1] = table[s[i + 1]];
    d[i + 2] = table[s[i + 2]];
    d[i + 3] = table[s[i + 3]];
    d[i + 4] = table[s[i + 4]];
    d[i + 5] = table[s[i + 5]];
    d[i + 6] = table[s[i + 6]];
    d[i + 7] = table[s[i + 7]];
  }
  for (; i < n; ++i) d[i] = table[s[i]];
}

void MapDifference8Row(const std::uint8_t* s, std::uint8_t* d, std::ptrdiff_t n, const std::uint8_t* table) {
  constexpr std::int32_t kChunk = 256;
  std::uint8_t mapped[kChunk];
  for (std::ptrdiff_t i = 0; i < n; i += kChunk) {
    const std::ptrdiff_t count = n - i < kChunk ? n - i : kChunk;
    Map8Row(s + i, mapped, count, table);
    Difference8Row(mapped, d + i, count);
  }
}

// The blend written as a step from the background: with F ≥ B the entry is
// B + q, else B − q, where q = ⌊(a × |F − B| + 127) / 255⌋ (the sum of the
// table's formula less 255 B, whose quotient by 255 is exact). When
// |F − B| = 255, q = a.
struct BlendStep {
  std::uint8_t background;
  std::uint8_t span;  // |F − B|
  bool rising;        // F ≥ B
};
inline BlendStep StepOf(std::uint8_t b, std::uint8_t f) {
  return {b, static_cast<std::uint8_t>(f >= b ? f - b : b - f), f >= b};
}

#if defined(__SSE2__)
// q on eight 16-bit lanes holding 0..255: a × span + 127 stays below 65536,
// and its quotient by 255 is exact as a high multiply.
inline __m128i StepLanes(__m128i a, __m128i span) {
  const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(a, span), _mm_set1_epi16(127));
  return _mm_srli_epi16(_mm_mulhi_epu16(sum, _mm_set1_epi16(static_cast<short>(0x8081))), 7);
}

template <bool kFullSpan>
inline __m128i Step8Lanes(__m128i v, __m128i span) {
  if constexpr (kFullSpan) return v;
  const __m128i zero = _mm_setzero_si128();
  return _mm_packus_epi16(StepLanes(_mm_unpacklo_epi8(v, zero), span), StepLanes(_mm_unpackhi_epi8(v, zero), span));
}
#endif

// kStream: d is 16-byte aligned and the row is written past the caches.
// Count: std::ptrdiff_t, or a constant one (see BlendRowsOf).
template <bool difference, bool kFullSpan, bool kRising, bool kStream, typename Count>
void Blend8Row(const std::uint8_t* s, std::uint8_t* d, Count n, const BlendStep& step) {
  std::ptrdiff_t i = 0;
#if defined(__SSE2__)
  const __m128i background = _mm_set1_epi8(static_cast<char>(step.background));
  const __m128i span = _mm_set1_epi16(step.span);
  const auto at = [&](std::ptrdiff_t j) {
    const __m128i q = Step8Lanes<kFullSpan>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + j)), span);
    return kRising ? _mm_add_epi8(background, q) : _mm_sub_epi8(background, q);
  };
  if constexpr (kStream)
    for (; i + 16 <= n; i += 16) _mm_stream_si128(reinterpret_cast<__m128i*>(d + i), at(i));
  for (; i + 16 <= n; i += 16) {
    const __m128i blended = at(i);
    __m128i* out = reinterpret_cast<__m128i*>(d + i);
    _mm_storeu_si128(out, difference ? AbsDiffU8(blended, _mm_loadu_si128(out)) : blended);
  }
#endif
  for (; i < n; ++i) {
    const std::int32_t q = kFullSpan ? s[i] : (s[i] * step.span + 127) / 255;
    const auto blended = static_cast<std::uint8_t>(kRising ? step.background + q : step.background - q);
    d[i] = difference ? AbsDiff8(blended, d[i]) : blended;
  }
}

// The blend's choices made once per tile, the rows then run straight. A
// tile's full width is a constant here, so its rows' vectors follow one
// another with no loop between: a WebAssembly engine keeps the loop as
// written, and its end test in every 256-byte row cost the writer a third of
// its time there.
template <bool difference, bool kFullSpan, bool kRising, bool kStream>
void BlendRowsOf(const std::uint8_t* source, std::uint8_t* destination, std::int32_t rows, std::int32_t columns,
                 std::int32_t sourceStride, std::int32_t destinationStride, const BlendStep& step) {
  const auto rowsOf = [&](auto n) {
    ForEachRow<!kStream>(source, destination, rows, sourceStride, destinationStride, columns, columns,
                         [n, step](const std::uint8_t* s, std::uint8_t* d) {
                           Blend8Row<difference, kFullSpan, kRising, kStream>(s, d, n, step);
                         });
  };
  if (columns == kTileExtent)
    rowsOf(std::integral_constant<std::ptrdiff_t, kTileExtent>{});
  else
    rowsOf(std::ptrdiff_t(columns));
  if constexpr (kStream) FenceStreams();
}

template <bool difference, bool kStream>
void BlendRowsStreamed(const std::uint8_t* source, std::uint8_t* destination, std::int32_t rows, std::int32_t columns,
                       std::int32_t sourceStride, std::int32_t destinationStride, const BlendStep& step) {
  const bool full = step.span == 255;
  if (step.rising)
    (full ? BlendRowsOf<difference, true, true, kStream>
          : BlendRowsOf<difference, false, true, kStream>)(source, destination, rows, columns, sourceStride,
                                                           destinationStride, step);
  else
    (full ? BlendRowsOf<difference, true, false, kStream>
          : BlendRowsOf<difference, false, false, kStream>)(source, destination, rows, columns, sourceStride,
                                                            destinationStride, step);
}

template <bool difference>
void BlendRows(const std::uint8_t* source, std::uint8_t* destination, std::int32_t rows, std::int32_t columns,
               std::int32_t sourceStride, std::int32_t destinationStride, const BlendStep& step) {
  const bool stream = !difference && StreamsRows(destination, destinationStride, columns);
  (stream ? BlendRowsStreamed<difference, true> : BlendRowsStreamed<difference, false>)(source, destination, rows,
                                                                                        columns, sourceStride,
                                                                                        destinationStride, step);
}

template <bool kStream>
void Widen16Row(const std::uint8_t* s, std::uint8_t* d, std::ptrdiff_t n) {
  std::ptrdiff_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const auto store = [](std::uint8_t* p, __m128i v) {
    if constexpr (kStream)
      _mm_stream_si128(reinterpret_cast<__m128i*>(p), v);
    else
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
  };
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    store(d + 2 * i, Widen16Lanes(_mm_unpacklo_epi8(v, zero)));
    store(d + 2 * i + 16, Widen16Lanes(_mm_unpackhi_epi8(v, zero)));
  }
#endif
  for (; i < n; ++i) Store16(d + 2 * i, Widen8To16(s[i]));
}

// d 16-byte aligned.
void StreamCopyRow(const std::uint8_t* s, std::uint8_t* d, std::ptrdiff_t n) {
  std::ptrdiff_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= n; i += 16)
    _mm_stream_si128(reinterpret_cast<__m128i*>(d + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)));
#endif
  std::memcpy(d + i, s + i, std::size_t(n - i));
}

void Difference16Row(const std::uint8_t* s, std::uint8_t* d, std::ptrdiff_t n) {
  std::ptrdiff_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    __m128i* lo = reinterpret_cast<__m128i*>(d + 2 * i);
    __m128i* hi = reinterpret_cast<__m128i*>(d + 2 * i + 16);
    _mm_storeu_si128(lo, AbsDiffU16(Widen16Lanes(_mm_unpacklo_epi8(v, zero)), _mm_loadu_si128(lo)));
    _mm_storeu_si128(hi, AbsDiffU16(Widen16Lanes(_mm_unpackhi_epi8(v, zero)), _mm_loadu_si128(hi)));
  }
#endif
  for (; i < n; ++i) Store16(d + 2 * i, AbsDiff16(Widen8To16(s[i]), Load16(d + 2 * i)));
}

void Fill16Row(std::uint8_t* d, std::uint16_t value, std::ptrdiff_t n) {
  std::ptrdiff_t i = 0;
#if defined(__SSE2__)
  const __m128i v = _mm_set1_epi16(static_cast<short>(value));
  for (; i + 8 <= n; i += 8) _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 2 * i), v);
#endif
  for (; i < n; ++i) Store16(d + 2 * i, value);
}

void Fill32Row(std::uint8_t* d, std::uint32_t bits, std::ptrdiff_t n) {
  std::ptrdiff_t i = 0;
#if defined(__SSE2__)
  const __m128i v = _mm_set1_epi32(static_cast<int>(bits));
  for (; i + 4 <= n; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * i), v);
#endif
  for (; i < n; ++i) Store32(d + 4 * i, bits);
}

void DifferenceFloatRow(const std::uint8_t* s, std::uint8_t* d, std::ptrdiff_t n) {
  std::ptrdiff_t i = 0;
#if defined(__SSE2__)
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  for (; i + 4 <= n; i += 4) {
    const __m128 noise = _mm_loadu_ps(reinterpret_cast<const float*>(s + 4 * i));
    const __m128 old = _mm_loadu_ps(reinterpret_cast<const float*>(d + 4 * i));
    _mm_storeu_ps(reinterpret_cast<float*>(d + 4 * i), _mm_and_ps(_mm_sub_ps(old, noise), magnitude));
  }
#endif
  for (; i < n; ++i) {
    const float difference = FloatFromBits(Load32(d + 4 * i)) - FloatFromBits(Load32(s + 4 * i));
    Store32(d + 4 * i, BitsFromFloat(difference) & 0x7FFFFFFFu);
  }
}

}  // namespace

void CopyRows(const std::uint8_t* source, std::uint8_t* destination, std::int32_t rows, std::int32_t bytesPerRow,
              std::int32_t sourceStride, std::int32_t destinationStride) {
  if (StreamsRows(destination, destinationStride, bytesPerRow)) {
    ForEachRow<false>(
        source, destination, rows, sourceStride, destinationStride, bytesPerRow, bytesPerRow,
        [bytesPerRow](const std::uint8_t* s, std::uint8_t* d) { StreamCopyRow(s, d, std::size_t(bytesPerRow)); });
    FenceStreams();
    return;
  }
  ForEachRow(source, destination, rows, sourceStride, destinationStride, bytesPerRow, bytesPerRow,
             [bytesPerRow](const std::uint8_t* s, std::uint8_t* d) { std::memcpy(d, s, std::size_t(bytesPerRow)); });
}

void MapRows8(const std::uint8_t* source, std::uint8_t* destination, std::int32_t rows, std::int32_t columns,
              std::int32_t sourceStride, std::int32_t destinationStride, const std::uint8_t* planeTable) {
  ForEachRow(source, destination, rows, sourceStride, destinationStride, columns, columns,
             [columns, planeTable](const std::uint8_t* s, std::uint8_t* d) { Map8Row(s, d, columns, planeTable); });
}

void DifferenceRows8(const std::uint8_t* source, std::uint8_t* destination, std::int32_t rows, std::int32_t columns,
                     std::int32_t sourceStride, std::int32_t destinationStride) {
  ForEachRow(source, destination, rows, sourceStride, destinationStride, columns, columns,
             [columns](const std::uint8_t* s, std::uint8_t* d) { Difference8Row(s, d, columns); });
}

void MapDifferenceRows8(const std::uint8_t* source, std::uint8_t* destination, std::int32_t rows, std::int32_t columns,
                        std::int32_t sourceStride, std::int32_t destinationStride, const std::uint8_t* planeTable) {
  ForEachRow(
      source, destination, rows, sourceStride, destinationStride, columns, columns,
      [columns, planeTable](const std::uint8_t* s, std::uint8_t* d) { MapDifference8Row(s, d, columns, planeTable); });
}

void WidenRows16(const std::uint8_t* source, std::uint8_t* destination, std::int32_t rows, std::int32_t columns,
                 std::int32_t sourceStride, std::int32_t destinationStride) {
  if (columns <= 0) return;
  const std::ptrdiff_t step = SampleStep(destinationStride, 2);
  if (StreamsRows(destination, step, 2 * std::ptrdiff_t(columns))) {
    ForEachRow<false>(source, destination, rows, sourceStride, step, 2 * std::ptrdiff_t(columns), columns,
                      [columns](const std::uint8_t* s, std::uint8_t* d) { Widen16Row<true>(s, d, columns); });
    FenceStreams();
    return;
  }
  ForEachRow(source, destination, rows, sourceStride, step, 2 * std::ptrdiff_t(columns), columns,
             [columns](const std::uint8_t* s, std::uint8_t* d) { Widen16Row<false>(s, d, columns); });
}

void DifferenceRows16(const std::uint8_t* source, std::uint8_t* destination, std::int32_t rows, std::int32_t columns,
                      std::int32_t sourceStride, std::int32_t destinationStride) {
  if (columns <= 0) return;
  ForEachRow(source, destination, rows, sourceStride, SampleStep(destinationStride, 2), 2 * std::ptrdiff_t(columns),
             columns, [columns](const std::uint8_t* s, std::uint8_t* d) { Difference16Row(s, d, columns); });
}

void FillRows16(std::uint8_t* destination, std::uint16_t value, std::int32_t rows, std::int32_t columns,
                std::int32_t destinationStride) {
  if (columns <= 0) return;
  ForEachRow(destination, destination, rows, 0, SampleStep(destinationStride, 2), 2 * std::ptrdiff_t(columns), 0,
             [columns, value](const std::uint8_t*, std::uint8_t* d) { Fill16Row(d, value, columns); });
}

void FillRowsFloat(std::uint8_t* destination, float value, std::int32_t rows, std::int32_t columns,
                   std::int32_t destinationStride) {
  if (columns <= 0) return;
  const std::uint32_t bits = BitsFromFloat(value);
  ForEachRow(destination, destination, rows, 0, SampleStep(destinationStride, 4), 4 * std::ptrdiff_t(columns), 0,
             [columns, bits](const std::uint8_t*, std::uint8_t* d) { Fill32Row(d, bits, columns); });
}

void DifferenceRowsFloat(const std::uint8_t* source, std::uint8_t* destination, std::int32_t rows, std::int32_t columns,
                         std::int32_t sourceStride, std::int32_t destinationStride) {
  if (columns <= 0) return;
  ForEachRow(source, destination, rows, SampleStep(sourceStride, 4), SampleStep(destinationStride, 4),
             4 * std::ptrdiff_t(columns), 4 * std::ptrdiff_t(columns),
             [columns](const std::uint8_t* s, std::uint8_t* d) { DifferenceFloatRow(s, d, columns); });
}

void BlendRows8(const std::uint8_t* source, std::uint8_t* destination, std::int32_t rows, std::int32_t columns,
                std::int32_t sourceStride, std::int32_t destinationStride, std::uint8_t background,
                std::uint8_t foreground) {
  BlendRows<false>(source, destination, rows, columns, sourceStride, destinationStride, StepOf(background, foreground));
}

void DifferenceBlendRows8(const std::uint8_t* source, std::uint8_t* destination, std::int32_t rows,
                          std::int32_t columns, std::int32_t sourceStride, std::int32_t destinationStride,
                          std::uint8_t background, std::uint8_t foreground) {
  BlendRows<true>(source, destination, rows, columns, sourceStride, destinationStride, StepOf(background, foreground));
}

// The tile writers: where the delivered tile lies in the field, then the
// row operation for its depth, plane and filter.
namespace {

// The delivered tile and where it lies in the noise field, read once per tile.
struct TilePlacement {
  std::int32_t rows;
  std::int32_t columns;
  std::int32_t plane;
  std::uint8_t* destination;
  std::int32_t destinationStride;
  std::ptrdiff_t fieldOffset;  // bytes from the field's first sample
  std::int32_t fieldStride;
  BufferId field;
  BufferId colorTable;
  bool colorPlane;  // 8 bits per sample, mapped through the colour table
};

// False when there is nothing to write: an empty tile, no field, or a tile
// outside the filter area (whose field samples do not exist).
bool PlaceDeliveredTile(GlobalsHandle globals, std::int32_t bytesPerSample, TilePlacement& tile) {
  const HostRecord& record = *Record(globals);
  const FilterGlobals& state = *Globals(globals);
  tile.rows = std::int32_t(record.outputArea.bottom) - record.outputArea.top;
  tile.columns = std::int32_t(record.outputArea.right) - record.outputArea.left;
  tile.plane = record.outputPlaneFirst;
  const std::int32_t rowOffset = std::int32_t(record.outputArea.top) - record.filterArea.top;
  const std::int32_t columnOffset = std::int32_t(record.outputArea.left) - record.filterArea.left;
  const std::int32_t height = std::int32_t(record.filterArea.bottom) - record.filterArea.top;
  const std::int32_t width = std::int32_t(record.filterArea.right) - record.filterArea.left;
  if (tile.rows <= 0 || tile.columns <= 0 || state.noiseFieldBuffer == 0) return false;
  if (rowOffset < 0 || columnOffset < 0 || rowOffset + tile.rows > height || columnOffset + tile.columns > width)
    return false;
  tile.destination = static_cast<std::uint8_t*>(record.outputPixels);
  tile.destinationStride = record.outputRowStride;
  tile.fieldStride = state.noiseRowStride;
  // 64-bit offsets: no area can wrap them. At 32 bits the row part is counted
  // in float samples; at 8 and 16 bits the field holds one byte per sample.
  tile.fieldOffset = bytesPerSample == 4 ? (std::ptrdiff_t(rowOffset) * (tile.fieldStride / 4) + columnOffset) * 4
                                         : std::ptrdiff_t(rowOffset) * tile.fieldStride + columnOffset;
  tile.field = state.noiseFieldBuffer;
  tile.colorTable = state.colorTableBuffer;
  tile.colorPlane =
      bytesPerSample == 1 && tile.plane >= 0 && tile.plane < state.colorPlaneCount && tile.plane < kColorTablePlanes;
  return true;
}

bool IsLabChromaPlane(std::int32_t plane) { return plane == 1 || plane == 2; }

void WritePlain8(GlobalsHandle globals, const TilePlacement& t, const std::uint8_t* source) {
  if (t.colorPlane) {
    const auto* table = static_cast<const std::uint8_t*>(LockBuffer(globals, t.colorTable));
    const std::uint8_t* planeTable = table + t.plane * kColorTableEntries;
    if (IsBlendTable(planeTable))
      BlendRows8(source, t.destination, t.rows, t.columns, t.fieldStride, t.destinationStride, planeTable[0],
                 planeTable[kColorTableEntries - 1]);
    else
      MapRows8(source, t.destination, t.rows, t.columns, t.fieldStride, t.destinationStride, planeTable);
    UnlockBuffer(globals, t.colorTable);
  } else {
    CopyRows(source, t.destination, t.rows, t.columns, t.fieldStride, t.destinationStride);
  }
}

void WriteDifference8(GlobalsHandle globals, const TilePlacement& t, const std::uint8_t* source) {
  if (t.colorPlane) {
    const auto* table = static_cast<const std::uint8_t*>(LockBuffer(globals, t.colorTable));
    const std::uint8_t* planeTable = table + t.plane * kColorTableEntries;
    if (IsBlendTable(planeTable))
      DifferenceBlendRows8(source, t.destination, t.rows, t.columns, t.fieldStride, t.destinationStride, planeTable[0],
                           planeTable[kColorTableEntries - 1]);
    else
      MapDifferenceRows8(source, t.destination, t.rows, t.columns, t.fieldStride, t.destinationStride, planeTable);
    UnlockBuffer(globals, t.colorTable);
  } else {
    DifferenceRows8(source, t.destination, t.rows, t.columns, t.fieldStride, t.destinationStride);
  }
}

}  // namespace

void WritePlainTile(GlobalsHandle globals) {
  const HostRecord& record = *Record(globals);
  const std::int32_t bits = record.bitsPerSample;
  if (!IsSupportedDepth(bits)) return;
  TilePlacement t;
  if (!PlaceDeliveredTile(globals, bits >> 3, t)) return;
  const auto mode = static_cast<ColorMode>(record.colorMode);
  const auto* field = static_cast<const std::uint8_t*>(LockBuffer(globals, t.field));
  const std::uint8_t* source = field + t.fieldOffset;
  switch (static_cast<Depth>(bits)) {
    case Depth::bits8:
      WritePlain8(globals, t, source);
      break;
    case Depth::bits16:
      if ((mode == ColorMode::lab || mode == ColorMode::lab16) && IsLabChromaPlane(t.plane))
        FillRows16(t.destination, kNeutral16, t.rows, t.columns, t.destinationStride);
      else
        WidenRows16(source, t.destination, t.rows, t.columns, t.fieldStride, t.destinationStride);
      break;
    case Depth::bits32:
      if (mode == ColorMode::lab && IsLabChromaPlane(t.plane))
        FillRowsFloat(t.destination, kNeutralFloat, t.rows, t.columns, t.destinationStride);
      else
        CopyRows(source, t.destination, t.rows, 4 * t.columns, t.fieldStride, t.destinationStride);
      break;
  }
  UnlockBuffer(globals, t.field);
}

void WriteDifferenceTile(GlobalsHandle globals) {
  const HostRecord& record = *Record(globals);
  const std::int32_t bits = record.bitsPerSample;
  if (!IsSupportedDepth(bits)) return;
  TilePlacement t;
  if (!PlaceDeliveredTile(globals, bits >> 3, t)) return;
  const auto* field = static_cast<const std::uint8_t*>(LockBuffer(globals, t.field));
  const std::uint8_t* source = field + t.fieldOffset;
  switch (static_cast<Depth>(bits)) {
    case Depth::bits8:
      WriteDifference8(globals, t, source);
      break;
    case Depth::bits16:
      DifferenceRows16(source, t.destination, t.rows, t.columns, t.fieldStride, t.destinationStride);
      break;
    case Depth::bits32:
      DifferenceRowsFloat(source, t.destination, t.rows, t.columns, t.fieldStride, t.destinationStride);
      break;
  }
  UnlockBuffer(globals, t.field);
}

}  // namespace plugin
