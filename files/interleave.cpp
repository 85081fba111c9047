/*
 * Merges separate sample planes into one row of interleaved pixels, inverting top bits and
 * swapping byte order on the way as the RowCoding asks. InterleaveRow copies a lone unchanged
 * plane outright. Otherwise on x86-64 a vector routine handles whole 16-byte blocks of each plane
 * and returns how many pixels it finished, and the scalar loop carries on from that pixel to the
 * end of the row. The scalar loop alone can do the whole row, so it also serves other processors
 * and plane counts. Both paths must give the same bytes, since one row may use both.
 */
#include "files/interleave.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__x86_64__) || defined(_M_X64)
#include <emmintrin.h>
#include <tmmintrin.h>
#define ORVEL_X86 1
#endif

namespace orvel {

namespace {

// Copying through memcpy lets the row start at any address, where reading through a cast pointer
// would need it aligned.
std::uint16_t Load16(const std::uint8_t* p) {
  std::uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

void Store16(std::uint8_t* p, std::uint16_t v) { std::memcpy(p, &v, 2); }

// The mask to XOR into a sample of this plane, in the host's byte order. The flags have 32 bits,
// so later planes are never flipped, and testing that first avoids an undefined shift. Four-byte
// samples get 0 whatever their flag.
std::uint32_t TopBit(const RowCoding& c, std::int32_t plane) {
  if (plane >= 32 || (c.flippedPlanes >> plane & 1u) == 0) return 0;
  return c.bytes == 1 ? 0x80u : c.bytes == 2 ? 0x8000u : 0;
}

// Pixels from `first` on, in blocks a few kilobytes long: within a block
// each plane's samples are put in place in turn, so every plane is read in
// order and the block's output is written to memory once.
template <std::int32_t kBytes>
void InterleaveBlocks(const std::uint8_t* const* planes, std::int32_t planeCount, std::int32_t first,
                      std::int32_t width, const RowCoding& c, std::uint8_t* out) {
  constexpr std::int32_t kBlock = 512;
  // Bytes from one pixel to the next in the output. With three planes of two bytes it is 6, so
  // sample 4 of plane 1 goes to byte 2 + 4 * 6 = 26.
  const std::size_t step = std::size_t(planeCount) * kBytes;
  const bool swap = kBytes == 2 && c.bigEndian;
  for (std::int32_t from = first; from < width; from += kBlock) {
    const std::int32_t to = std::min(width, from + kBlock);
    for (std::int32_t p = 0; p < planeCount; ++p) {
      const std::uint8_t* in = planes[p];
      std::uint8_t* o = out + std::size_t(p) * kBytes;
      const std::uint32_t top = TopBit(c, p);
      for (std::int32_t x = from; x < to; ++x) {
        if constexpr (kBytes == 1) {
          o[std::size_t(x) * step] = std::uint8_t(in[x] ^ top);
        } else if constexpr (kBytes == 2) {
          // The flip comes before the swap because the mask is for the value as loaded: 0x1234
          // becomes 0x9234 and is then stored as 92 34. After a swap the same mask would hit the
          // low byte's top bit.
          std::uint16_t v = std::uint16_t(Load16(in + 2 * std::size_t(x)) ^ top);
          if (swap) v = std::uint16_t(v << 8 | v >> 8);
          Store16(o + std::size_t(x) * step, v);
        } else {
          std::memcpy(o + std::size_t(x) * step, in + 4 * std::size_t(x), 4);
        }
      }
    }
  }
}

// Picks the loop compiled for the sample width. Any width but 1, 2 or 4 writes nothing. `first`
// counts pixels, and with `first` equal to `width` there is nothing left to do.
void InterleaveSamples(const std::uint8_t* const* planes, std::int32_t planeCount, std::int32_t first,
                       std::int32_t width, const RowCoding& c, std::uint8_t* out) {
  if (c.bytes == 1) InterleaveBlocks<1>(planes, planeCount, first, width, c, out);
  if (c.bytes == 2) InterleaveBlocks<2>(planes, planeCount, first, width, c, out);
  if (c.bytes == 4) InterleaveBlocks<4>(planes, planeCount, first, width, c, out);
}

#ifdef ORVEL_X86

// A block is 16 bytes of each plane.
__m128i LoadBlock(const std::uint8_t* plane, std::int32_t x, std::int32_t bytes, __m128i flip, bool swap) {
  // `x` counts samples, not bytes. The load takes 16 bytes at any alignment, so the caller must
  // make sure that a full block remains in the row.
  __m128i v = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(plane + std::size_t(x) * bytes)), flip);
  if (swap) v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
  return v;
}

// Four-byte samples take the 16-bit branch too, which is harmless as their mask is 0.
__m128i FlipOf(const RowCoding& c, std::int32_t plane) {
  const std::uint32_t top = TopBit(c, plane);
  return c.bytes == 1 ? _mm_set1_epi8(char(top)) : _mm_set1_epi16(std::int16_t(top));
}

void Store(std::uint8_t* out, std::int32_t block, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out) + block, v);
}

// One, two and four planes by unpacking, blocks of 16 bytes a plane.
std::int32_t InterleaveUnpacked(const std::uint8_t* const* planes, std::int32_t planeCount, std::int32_t width,
                                const RowCoding& c, std::uint8_t* out) {
  const std::int32_t step = 16 / c.bytes;
  const bool swap = c.bytes == 2 && c.bigEndian;
  __m128i flip[4] = {};
  for (std::int32_t p = 0; p < planeCount; ++p) flip[p] = FlipOf(c, p);
  std::int32_t x = 0;
  // Only full blocks are taken, so no load passes the end of a plane and no store passes the end
  // of the output row.
  for (; x + step <= width; x += step) {
    std::uint8_t* o = out + std::size_t(x) * std::size_t(planeCount) * std::size_t(c.bytes);
    const __m128i a = LoadBlock(planes[0], x, c.bytes, flip[0], swap);
    if (planeCount == 1) {
      Store(o, 0, a);
      continue;
    }
    const __m128i b = LoadBlock(planes[1], x, c.bytes, flip[1], swap);
    // Pairs of samples: ab for one and two bytes, and the same steps twice
    // as wide for four planes.
    const auto low = [&](__m128i u, __m128i v) {
      return c.bytes == 1   ? _mm_unpacklo_epi8(u, v)
             : c.bytes == 2 ? _mm_unpacklo_epi16(u, v)
                            : _mm_unpacklo_epi32(u, v);
    };
    const auto high = [&](__m128i u, __m128i v) {
      return c.bytes == 1   ? _mm_unpackhi_epi8(u, v)
             : c.bytes == 2 ? _mm_unpackhi_epi16(u, v)
                            : _mm_unpackhi_epi32(u, v);
    };
    // With four one-byte planes, abLow is a0 b0 a1 b1 up to b7 and cdLow is c0 d0 c1 d1 up to d7.
    // Unpacking those two by 16-bit pairs gives a0 b0 c0 d0 a1 and so on: pixels 0 to 3 from the
    // low halves, 4 to 7 from the high ones. abHigh and cdHigh give pixels 8 to 15 likewise.
    const __m128i abLow = low(a, b), abHigh = high(a, b);
    if (planeCount == 2) {
      Store(o, 0, abLow);
      Store(o, 1, abHigh);
      continue;
    }
    const __m128i cc = LoadBlock(planes[2], x, c.bytes, flip[2], swap);
    const __m128i d = LoadBlock(planes[3], x, c.bytes, flip[3], swap);
    const __m128i cdLow = low(cc, d), cdHigh = high(cc, d);
    const auto wideLow = [&](__m128i u, __m128i v) {
      return c.bytes == 1   ? _mm_unpacklo_epi16(u, v)
             : c.bytes == 2 ? _mm_unpacklo_epi32(u, v)
                            : _mm_unpacklo_epi64(u, v);
    };
    const auto wideHigh = [&](__m128i u, __m128i v) {
      return c.bytes == 1   ? _mm_unpackhi_epi16(u, v)
             : c.bytes == 2 ? _mm_unpackhi_epi32(u, v)
                            : _mm_unpackhi_epi64(u, v);
    };
    Store(o, 0, wideLow(abLow, cdLow));
    Store(o, 1, wideHigh(abLow, cdLow));
    Store(o, 2, wideLow(abHigh, cdHigh));
    Store(o, 3, wideHigh(abHigh, cdHigh));
  }
  // The pixels done, a multiple of `step`; fewer than `step` are left over.
  return x;
}

// For three planes of `bytes`-wide samples: which byte of plane `plane`'s
// block goes to byte j of output block `block` (-1 none, which a byte
// shuffle reads as zero).
using ShuffleMask = std::array<std::int8_t, 16>;
constexpr ShuffleMask ThreePlaneMask(std::int32_t bytes, std::int32_t block, std::int32_t plane) {
  ShuffleMask mask{};
  for (std::int32_t j = 0; j < 16; ++j) {
    // For two-byte samples, byte 2 of block 1 is output byte 18, so sample 9, which is pixel 3 of
    // plane 0. That plane's mask holds 3 * 2 + 0 = 6 there and the other two hold -1.
    const std::int32_t at = 16 * block + j, sample = at / bytes, pixel = sample / 3;
    mask[std::size_t(j)] = sample % 3 == plane ? std::int8_t(pixel * bytes + at % bytes) : std::int8_t(-1);
  }
  return mask;
}

// Ordered by output block, then plane: the mask is at 3 * block + plane, as InterleaveThree
// indexes it.
template <std::int32_t kBytes>
constexpr std::array<ShuffleMask, 9> kThreePlaneMasks = {
    ThreePlaneMask(kBytes, 0, 0), ThreePlaneMask(kBytes, 0, 1), ThreePlaneMask(kBytes, 0, 2),
    ThreePlaneMask(kBytes, 1, 0), ThreePlaneMask(kBytes, 1, 1), ThreePlaneMask(kBytes, 1, 2),
    ThreePlaneMask(kBytes, 2, 0), ThreePlaneMask(kBytes, 2, 1), ThreePlaneMask(kBytes, 2, 2)};

// Three planes of one or two bytes by byte shuffles: three output blocks
// from a block of each plane.
template <std::int32_t kBytes>
__attribute__((target("ssse3"))) std::int32_t InterleaveThree(const std::uint8_t* const* planes, std::int32_t width,
                                                              const RowCoding& c, std::uint8_t* out) {
  // Pixels a round: 16 of one byte or 8 of two, which fill 48 output bytes either way.
  constexpr std::int32_t kStep = 16 / kBytes;
  const bool swap = kBytes == 2 && c.bigEndian;
  const __m128i flip[3] = {FlipOf(c, 0), FlipOf(c, 1), FlipOf(c, 2)};
  __m128i masks[9];
  for (std::size_t i = 0; i < 9; ++i)
    masks[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kThreePlaneMasks<kBytes>[i].data()));
  std::int32_t x = 0;
  for (; x + kStep <= width; x += kStep) {
    __m128i in[3];
    for (std::int32_t p = 0; p < 3; ++p) in[p] = LoadBlock(planes[p], x, kBytes, flip[p], swap);
    std::uint8_t* o = out + std::size_t(x) * 3 * kBytes;
    for (std::int32_t block = 0; block < 3; ++block) {
      const __m128i* m = masks + 3 * block;
      // Each output byte is chosen by exactly one of the three masks and is zero in the other two
      // shuffles, so OR joins them without mixing samples.
      Store(o, block,
            _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(in[0], m[0]), _mm_shuffle_epi8(in[1], m[1])),
                         _mm_shuffle_epi8(in[2], m[2])));
    }
  }
  return x;
}

// InterleaveThree is compiled for SSSE3, which not every x86-64 processor has, so it may run only
// after this answers true. The answer is kept from the first call.
bool HasByteShuffles() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}

#endif

}  // namespace

void InterleaveRow(const std::uint8_t* const* planes, std::int32_t planeCount, std::int32_t width,
                   const RowCoding& coding, std::uint8_t* out) {
  if (width <= 0) return;
  std::int32_t done = 0;
  // A plain copy is right only if no sample changes: no flip flag is set and two-byte samples keep
  // the host's order. Byte order has no bearing on the other widths.
  if (planeCount == 1 && coding.flippedPlanes == 0 && (coding.bytes != 2 || !coding.bigEndian)) {
    std::memcpy(out, planes[0], std::size_t(width) * std::size_t(coding.bytes));
    return;
  }
#ifdef ORVEL_X86
  const bool sixteenBitsOrLess = coding.bytes == 1 || coding.bytes == 2;
  // These counts need only SSE2, which every x86-64 processor has, so no check is made at run
  // time.
  if (planeCount == 1 || planeCount == 2 || planeCount == 4) {
    done = InterleaveUnpacked(planes, planeCount, width, coding, out);
  } else if (planeCount == 3 && sixteenBitsOrLess && HasByteShuffles()) {
    done = coding.bytes == 1 ? InterleaveThree<1>(planes, width, coding, out)
                             : InterleaveThree<2>(planes, width, coding, out);
  }
#endif
  // Finishes the pixels after the last full block, or the whole row where `done` is still 0, as
  // with five planes or three planes of four-byte samples.
  InterleaveSamples(planes, planeCount, done, width, coding, out);
}

}  // namespace orvel
