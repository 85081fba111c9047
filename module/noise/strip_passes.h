// The refinement and level passes, written once over a set of vector
// operations (Ops: Sse2Bytes, Avx2Floats, ...). Included by one kernel file per
// instruction set, each compiling it for its own target; internal linkage
// keeps the copies apart.
//
// Rows are refined one at a time, back to front within the row. Columns are
// refined all together, one new row pair after another from the bottom up: new
// rows 2k and 2k + 1 come from old rows k − 1 … k + 2, which still sit in place
// because every row written so far lies below them. The left edge value of the
// column pass (new row 1) needs old row n − 1, which is overwritten half-way
// up; it is computed just before that and parked in a row whose old content is
// no longer needed and which is not yet written, moving down as the pass
// climbs, until the top eight rows are made together at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "noise/generator.h"
#include "noise/level_shape.h"
#include "noise/refine.h"
#include "noise/strip_kernels.h"

namespace plugin {

namespace {

// Fields at least this large have their last column pass streamed to memory.
constexpr std::size_t kStreamBytes = std::size_t(8) << 20;

template <class Ops>
using SampleOf = typename Ops::Sample;

template <class Ops>
struct LevelPass {
  LevelShape shape;
  typename Ops::Level level;
  const LevelRuns* runs;
  const std::uint8_t* Run(std::int32_t row) const { return runs->randomTable + runs->runStarts[row]; }
};

template <class Ops>
LevelPass<Ops> PrepareLevel(const LevelRuns* runs) {
  LevelPass<Ops> pass{};
  pass.runs = runs;
  if (runs != nullptr) {
    pass.shape = ShapeOfLevel(runs->style, runs->level);
    pass.level = Ops::Prepare(pass.shape);
  }
  return pass;
}

// A level whose offsets are (j AND 1) − 1, −1 or 0 (the centred style's
// last): its add is a saturating subtract of 1 − (j AND 1), which kinds that
// have Ops::AddLowBitLevel make in two steps instead of the general six.
// LowBitLevelOps: such a kind with that add for AddLevel.
constexpr bool IsLowBitLevel(const LevelShape& shape) { return shape.shift == 0 && shape.mask == 1 && shape.half == 1; }
static_assert(IsLowBitLevel(ShapeOfLevel(NoiseStyle::centred, 7)), "the centred style's last level");

template <class Ops, class = void>
constexpr bool kAddsLowBitLevel = false;
template <class Ops>
constexpr bool kAddsLowBitLevel<Ops, std::void_t<decltype(sizeof(Ops::AddLowBitLevel(typename Ops::V{}, nullptr)))>> =
    true;

template <class Ops>
struct LowBitLevelOps : Ops {
  static typename Ops::V AddLevel(typename Ops::V samples, const std::uint8_t* run, const typename Ops::Level&) {
    return Ops::AddLowBitLevel(samples, run);
  }
};

template <class Ops>
void AddLevelRow(SampleOf<Ops>* row, std::int32_t count, const std::uint8_t* run, const LevelPass<Ops>& pass) {
  constexpr std::int32_t W = Ops::kWidth;
  const typename Ops::Level level = pass.level;  // a local: byte stores may alias the pass
  std::int32_t c = 0;
  for (; c + W <= count; c += W) Ops::Store(row + c, Ops::AddLevel(Ops::Load(row + c), run + c, level));
  for (; c < count; ++c) row[c] = Ops::Scalar::AddLevel(row[c], run[c], pass.shape);
}

// Whether a kind makes a row's block in one step of its own (SpreadBlock).
template <class Ops, class = void>
constexpr bool kSpreadsBlocks = false;
template <class Ops>
constexpr bool kSpreadsBlocks<Ops, std::void_t<decltype(Ops::kSpreadsBlocks)>> = Ops::kSpreadsBlocks;

// The new positions 2k … 2k + 2W − 1 of a row, s = row + k, from its old
// samples s[−1 … W + 1].
template <class Ops>
void SpreadBlock(const SampleOf<Ops>* s, typename Ops::V& low, typename Ops::V& high) {
  if constexpr (kSpreadsBlocks<Ops>) {
    Ops::SpreadBlock(s, low, high);
  } else {
    const auto b = Ops::Load(s);
    Ops::Interleave(b, Ops::Interior(Ops::Load(s - 1), b, Ops::Load(s + 1), Ops::Load(s + 2)), low, high);
  }
}

// The interior of a spread row from old sample k down, in blocks of W: a
// block of old samples from k0 makes new positions 2 k0 … 2 k0 + 2W − 1, and
// what later blocks read lies below 2 k0. Answers the k left.
template <class Ops>
std::int32_t RowBlocks(SampleOf<Ops>* s, std::int32_t k) {
  constexpr std::int32_t W = Ops::kWidth;
  for (; k - W + 1 >= 2; k -= W) {
    const std::int32_t k0 = k - W + 1;
    typename Ops::V low, high;
    SpreadBlock<Ops>(s + k0, low, high);
    Ops::Store(s + 2 * k0, low);
    Ops::Store(s + 2 * k0 + W, high);
  }
  return k;
}

// Whether a kind makes the lowest block of a row first (see RefineRow).
template <class Ops, class = void>
constexpr bool kLowBlockFirst = false;
template <class Ops>
constexpr bool kLowBlockFirst<Ops, std::void_t<decltype(Ops::kLowBlockFirst)>> = Ops::kLowBlockFirst;

// One row as a line, in place. Short rows go through the plain line refinement.
template <class Ops>
std::int32_t RefineRow(SampleOf<Ops>* s, std::int32_t n, std::int32_t fullCount) {
  using Sample = SampleOf<Ops>;
  using Scalar = typename Ops::Scalar;
  constexpr std::int32_t W = Ops::kWidth;
  const std::int32_t m = 2 * n < fullCount ? 2 * n : fullCount;
  const std::int32_t h = (m + 1) / 2;
  // The low block first (below) needs h ≥ W + 5; the other way gains on the
  // line refinement only from a few blocks on.
  if ((kLowBlockFirst<Ops> ? h < W + 5 : n < 2 * W + 8) || m <= n) return Scalar::RefineLine(s, n, fullCount, 1);
  // Indices −1 … n + 1 wrap.
  const auto at = [&](std::int32_t i) { return s[i < 0 ? i + n : (i >= n ? i - n : i)]; };
  const Sample e1 = Scalar::Edge(at(-1), s[0], s[1], s[2]);
  const Sample e2 = Scalar::Edge(at(h - 3), at(h - 2), at(h - 1), at(h));
  const Sample e3 = Scalar::Edge(at(h - 2), at(h - 1), at(h), at(h + 1));
  if constexpr (kLowBlockFirst<Ops>) {
    // The block of old samples 2 … W + 1 is made from the untouched row and
    // stored after the blocks above it, over the samples they wrote there
    // (with the same values): only position 3 is left for a single step.
    // The block ends below new position 2h − 4.
    typename Ops::V low, high;
    SpreadBlock<Ops>(s + 2, low, high);
    s[2 * h - 2] = s[h - 1];
    s[2 * h - 4] = s[h - 2];
    RowBlocks<Ops>(s, h - 3);
    Ops::Store(s + 4, low);
    Ops::Store(s + 4 + W, high);
    s[3] = Scalar::InteriorFirst(s[0], s[1], s[2], s[3]);
    s[2] = s[1];
  } else {
    s[2 * h - 2] = s[h - 1];
    s[2 * h - 4] = s[h - 2];
    std::int32_t k = RowBlocks<Ops>(s, h - 3);
    for (; k >= 1; --k) {
      const Sample odd =
          k == 1 ? Scalar::InteriorFirst(s[0], s[1], s[2], s[3]) : Scalar::Interior(s[k - 1], s[k], s[k + 1], s[k + 2]);
      s[2 * k + 1] = odd;
      s[2 * k] = s[k];
    }
  }
  s[1] = e1;
  s[2 * h - 3] = e2;
  if (2 * h - 1 < m) s[2 * h - 1] = e3;
  return m;
}

// Streaming stores are used in whole cache lines, and a line they write is
// never written by a plain store as well: a streaming store waits for an
// earlier plain store to the same line to reach the caches, and a partly
// streamed line goes to memory in pieces.
constexpr std::uintptr_t kLineBytes = 64;

// Streams one 16-byte piece, both addresses on 16-byte boundaries (a plain
// copy where there are no streaming stores).
inline void StreamPiece(void* to, const void* from) {
#if defined(__SSE2__)
  _mm_stream_si128(static_cast<__m128i*>(to), _mm_load_si128(static_cast<const __m128i*>(from)));
#else
  std::memcpy(to, from, 16);
#endif
}

// How many samples from out until the next line; −1 when no sample is ever
// on a line's start (a pointer not aligned to its sample size).
template <class Ops>
std::int32_t SamplesToLine(const SampleOf<Ops>* out) {
  const auto address = reinterpret_cast<std::uintptr_t>(out);
  if (address % sizeof(SampleOf<Ops>) != 0) return -1;
  return static_cast<std::int32_t>(((kLineBytes - address % kLineBytes) % kLineBytes) / sizeof(SampleOf<Ops>));
}

// Whether a kind streams the ends of rows that start and end on 16-byte
// boundaries too (see StreamWholeRow).
template <class Ops, class = void>
constexpr bool kStreamsRowEnds = false;
template <class Ops>
constexpr bool kStreamsRowEnds<Ops, std::void_t<decltype(Ops::kStreamsRowEnds)>> = Ops::kStreamsRowEnds;

// Streams out[j] = value(j) for the columns of a row that starts and ends on
// 16-byte boundaries and holds a whole line: the lines as vectors, the parts
// of the lines at either end in 16-byte pieces of vectors made in a buffer
// (the line's other part belongs to the next row or the padding). A plain
// store there would wait for the line to come from memory, and every
// streaming store behind it too. Answers false, writing nothing, for other
// rows.
template <class Ops, typename VectorAt>
bool StreamWholeRow(SampleOf<Ops>* out, std::int32_t columns, VectorAt vector) {
  using Sample = SampleOf<Ops>;
  constexpr std::int32_t W = Ops::kWidth;
  constexpr std::int32_t kLine = std::int32_t(kLineBytes / sizeof(Sample));
  constexpr std::int32_t kPiece = std::int32_t(16 / sizeof(Sample));
  if (reinterpret_cast<std::uintptr_t>(out) % 16 != 0 || columns % kPiece != 0) return false;
  const std::int32_t first = SamplesToLine<Ops>(out);
  const std::int32_t last = first + (columns - first) / kLine * kLine;
  if (last - first < kLine) return false;  // so columns ≥ first + W
  alignas(64) Sample buffer[W];
  // Pieces [from, to) of the vector made at column j (j ≤ from, to ≤ j + W).
  const auto pieces = [&](std::int32_t j, std::int32_t from, std::int32_t to) {
    Ops::Store(buffer, vector(j));
    for (std::int32_t i = from; i < to; i += kPiece) StreamPiece(out + i, buffer + (i - j));
  };
  for (std::int32_t j = 0; j < first; j += W) pieces(j, j, j + W < first ? j + W : first);
  for (std::int32_t j = first; j < last; j += W) Ops::Stream(out + j, vector(j));
  for (std::int32_t j = last; j < columns; j += W)
    pieces(j < columns - W ? j : columns - W, j, j + W < columns ? j + W : columns);
  return true;
}

// Writes out[j] = value(j) for the columns, the whole vectors through
// vector(j), the rest one by one. kStream: the whole lines go past the caches.
// When nothing the values are made from lies in out (distinct), the pieces
// before and after the streamed lines (or the end of a plain row) are whole
// vectors too, overlapping each other: the samples written twice get the same
// value both times.
template <class Ops, bool kStream, typename VectorAt, typename ScalarAt>
void WriteRow(SampleOf<Ops>* out, const SampleOf<Ops>* source, std::int32_t columns, bool distinct, VectorAt vector,
              ScalarAt scalar) {
  constexpr std::int32_t W = Ops::kWidth;
  constexpr std::int32_t kLine = std::int32_t(kLineBytes / sizeof(SampleOf<Ops>));
  static_assert(kLine % W == 0, "a line holds whole vectors");
  // Plain stores over [from, to), to − from ≥ W.
  const auto plain = [&](std::int32_t from, std::int32_t to) {
    std::int32_t j = from;
    for (; j + W <= to; j += W) Ops::Store(out + j, vector(j));
    if (j < to) Ops::Store(out + to - W, vector(to - W));
  };
  std::int32_t j = 0;
  if constexpr (kStream) {
    if constexpr (kStreamsRowEnds<Ops>) {
      if (distinct && StreamWholeRow<Ops>(out, columns, vector)) return;
    }
    std::int32_t first = SamplesToLine<Ops>(out);
    if (first >= 0 && distinct) {
      if (first > 0 && first < W) first += kLine;  // the piece before holds a vector
      std::int32_t last = first + (columns - first) / kLine * kLine;
      if (columns > last && columns - last < W) last -= kLine;  // the piece after too
      if (last > first) {
        if (first > 0) plain(0, first);
        for (j = first; j < last; j += W) Ops::Stream(out + j, vector(j));
        if (columns > last) plain(last, columns);
        return;
      }
    } else if (first >= 0) {
      const std::int32_t last = first + (columns - first) / kLine * kLine;
      if (last > first) {
        for (; j < first; ++j) out[j] = scalar(j);
        for (; j < last; j += W) Ops::Stream(out + j, vector(j));
      }
    }
  }
  if constexpr (sizeof(SampleOf<Ops>) * W > 16) {
    // Vectors stored one after another from the start of a row that does not
    // start on a vector boundary each cross into the next line: one vector at
    // the start, then the rest on vector boundaries (the first two overlap).
    // Only where the source row (the first, for several) lies as far from a
    // boundary (the loads from it would cross lines instead), and in rows of
    // eight vectors or more (in shorter ones the extra store cost more).
    constexpr std::uintptr_t kVectorBytes = sizeof(SampleOf<Ops>) * W;
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(out + j);
    const std::uintptr_t from = reinterpret_cast<std::uintptr_t>(source + j);
    if (distinct && columns - j >= 8 * W && address % sizeof(SampleOf<Ops>) == 0 && address % kVectorBytes != 0 &&
        from % kVectorBytes == address % kVectorBytes) {
      Ops::Store(out + j, vector(j));
      j += std::int32_t((kVectorBytes - address % kVectorBytes) / sizeof(SampleOf<Ops>));
    }
  }
  if (distinct && columns - j >= W) return plain(j, columns);
  for (; j + W <= columns; j += W) Ops::Store(out + j, vector(j));
  for (; j < columns; ++j) out[j] = scalar(j);
}

// Asks for a row that a pass will read soon. The rows of a grid lie a stride
// apart, often a page or more: the processor's own prefetchers start afresh
// in each one, and the loads of a pass's first read of a row would wait for
// memory.
// Only grids this large are asked for: smaller ones stay in the caches
// between passes, and the requests would cost more than they save.
constexpr std::size_t kPrefetchGridBytes = std::size_t(2) << 20;
template <class Ops>
bool PrefetchesRows(std::int32_t rows, std::int32_t columns) {
  return std::size_t(rows) * std::size_t(columns) * sizeof(SampleOf<Ops>) >= kPrefetchGridBytes;
}

template <class Ops>
void PrefetchRow(const SampleOf<Ops>* row, std::int32_t columns) {
  const char* const bytes = reinterpret_cast<const char*>(row);
  const std::size_t size = std::size_t(columns) * sizeof(SampleOf<Ops>);
  for (std::size_t offset = 0; offset < size; offset += 64) __builtin_prefetch(bytes + offset);
}

// Which form of the kernel a new odd position takes (they differ only in
// float fields): position 3 carries the single product 19 s[1].
enum class KernelForm { edge, interior, interiorFirst };

// The form for new position 2k + 1 of a line keeping h old samples.
constexpr KernelForm FormOfOdd(std::int32_t k, std::int32_t h) {
  if (k < 1 || k > h - 3) return KernelForm::edge;
  return k == 1 ? KernelForm::interiorFirst : KernelForm::interior;
}

template <class Ops, KernelForm kForm, typename T>
T Midpoint(T a, T b, T c, T d) {
  if constexpr (kForm == KernelForm::edge) return Ops::Edge(a, b, c, d);
  if constexpr (kForm == KernelForm::interior) return Ops::Interior(a, b, c, d);
  if constexpr (kForm == KernelForm::interiorFirst) return Ops::InteriorFirst(a, b, c, d);
}

// Makes the compiler keep the vector in a register from here on. Each tap of
// the byte kernels is used twice (its low and high halves), and GCC read it
// from memory once for each, folded into the unpacks: with 64-byte vectors
// the loads doubled cost more than the registers (with 32-byte ones the
// folded loads measured as fast or faster, so they keep them).
// clang takes a file's instructions from its flags alone and checks the
// register's size against them: the analyser, given the GCC build's flags,
// would reject a 64-byte one, so it sees no hold.
template <typename V>
void InRegister(V& v) {
#if !defined(__clang__) || defined(__AVX512F__)
  asm("" : "+v"(v));
#else
  (void)v;
#endif
}
template <class Ops>
constexpr bool kTapsInRegisters = sizeof(SampleOf<Ops>) == 1 && sizeof(typename Ops::V) == 64;

// New row 2k + 1 from old rows a, b, c, d (the kernel's four taps).
template <class Ops, KernelForm kForm, bool kLevel, bool kStream>
void OddRowOf(SampleOf<Ops>* out, const SampleOf<Ops>* a, const SampleOf<Ops>* b, const SampleOf<Ops>* c,
              const SampleOf<Ops>* d, std::int32_t columns, const std::uint8_t* run, const LevelPass<Ops>& pass) {
  using Scalar = typename Ops::Scalar;
  // Captured by value: byte stores may alias anything, and the pointers and
  // level constants would otherwise be read again for every vector.
  const typename Ops::Level level = pass.level;
  const LevelShape shape = pass.shape;
  WriteRow<Ops, kStream>(
      out, a, columns, true,
      [=](std::int32_t j) {
        auto ta = Ops::Load(a + j), tb = Ops::Load(b + j), tc = Ops::Load(c + j), td = Ops::Load(d + j);
        if constexpr (kTapsInRegisters<Ops>) {
          InRegister(ta);
          InRegister(tb);
          InRegister(tc);
          InRegister(td);
        }
        const auto o = Midpoint<Ops, kForm>(ta, tb, tc, td);
        if constexpr (kLevel) return Ops::AddLevel(o, run + j, level);
        return o;
      },
      [=](std::int32_t j) {
        const auto o = Midpoint<Scalar, kForm>(a[j], b[j], c[j], d[j]);
        if constexpr (kLevel) return Scalar::AddLevel(o, run[j], shape);
        return o;
      });
}

template <class Ops, bool kInterior, bool kLevel, bool kStream>
void OddRow(SampleOf<Ops>* out, const SampleOf<Ops>* a, const SampleOf<Ops>* b, const SampleOf<Ops>* c,
            const SampleOf<Ops>* d, std::int32_t columns, const std::uint8_t* run, const LevelPass<Ops>& pass) {
  OddRowOf<Ops, kInterior ? KernelForm::interior : KernelForm::edge, kLevel, kStream>(out, a, b, c, d, columns, run,
                                                                                      pass);
}

// The same with the form chosen at run time.
template <class Ops, bool kLevel, bool kStream>
void OddRowIn(KernelForm form, SampleOf<Ops>* out, const SampleOf<Ops>* a, const SampleOf<Ops>* b,
              const SampleOf<Ops>* c, const SampleOf<Ops>* d, std::int32_t columns, const std::uint8_t* run,
              const LevelPass<Ops>& pass) {
  switch (form) {
    case KernelForm::edge:
      return OddRowOf<Ops, KernelForm::edge, kLevel, kStream>(out, a, b, c, d, columns, run, pass);
    case KernelForm::interior:
      return OddRowOf<Ops, KernelForm::interior, kLevel, kStream>(out, a, b, c, d, columns, run, pass);
    case KernelForm::interiorFirst:
      return OddRowOf<Ops, KernelForm::interiorFirst, kLevel, kStream>(out, a, b, c, d, columns, run, pass);
  }
}

// New row 2k: old row k.
template <class Ops, bool kLevel, bool kStream>
void EvenRow(SampleOf<Ops>* out, const SampleOf<Ops>* b, std::int32_t columns, const std::uint8_t* run,
             const LevelPass<Ops>& pass) {
  using Scalar = typename Ops::Scalar;
  const typename Ops::Level level = pass.level;  // by value, as in OddRowOf
  const LevelShape shape = pass.shape;
  WriteRow<Ops, kStream>(
      out, b, columns, out != b,
      [=](std::int32_t j) {
        if constexpr (kLevel) return Ops::AddLevel(Ops::Load(b + j), run + j, level);
        return Ops::Load(b + j);
      },
      [=](std::int32_t j) {
        if constexpr (kLevel) return Scalar::AddLevel(b[j], run[j], shape);
        return b[j];
      });
}

template <class Ops>
void EdgeRow(SampleOf<Ops>* out, const SampleOf<Ops>* a, const SampleOf<Ops>* b, const SampleOf<Ops>* c,
             const SampleOf<Ops>* d, std::int32_t columns) {
  constexpr std::int32_t W = Ops::kWidth;
  std::int32_t j = 0;
  for (; j + W <= columns; j += W)
    Ops::Store(out + j, Ops::Edge(Ops::Load(a + j), Ops::Load(b + j), Ops::Load(c + j), Ops::Load(d + j)));
  for (; j < columns; ++j) out[j] = Ops::Scalar::Edge(a[j], b[j], c[j], d[j]);
}

// New rows 0 … 7 from old rows 0 … 5 and the parked left edge value in row 7.
template <class Ops, bool kLevel>
void TopRows(SampleOf<Ops>* field, std::ptrdiff_t stride, std::int32_t columns, const LevelPass<Ops>& pass) {
  using Scalar = typename Ops::Scalar;
  constexpr std::int32_t W = Ops::kWidth;
  SampleOf<Ops>* r[8];
  const std::uint8_t* run[8] = {};
  for (std::int32_t i = 0; i < 8; ++i) {
    r[i] = field + stride * i;
    if constexpr (kLevel) run[i] = pass.Run(i);
  }
  std::int32_t j = 0;
  for (; j + W <= columns; j += W) {
    const auto s0 = Ops::Load(r[0] + j), s1 = Ops::Load(r[1] + j), s2 = Ops::Load(r[2] + j);
    const auto s3 = Ops::Load(r[3] + j), s4 = Ops::Load(r[4] + j), s5 = Ops::Load(r[5] + j);
    typename Ops::V out[8] = {s0, Ops::Load(r[7] + j),           s1, Ops::InteriorFirst(s0, s1, s2, s3),
                              s2, Ops::Interior(s1, s2, s3, s4), s3, Ops::Interior(s2, s3, s4, s5)};
    for (std::int32_t i = 0; i < 8; ++i) {
      if constexpr (kLevel) out[i] = Ops::AddLevel(out[i], run[i] + j, pass.level);
      Ops::Store(r[i] + j, out[i]);
    }
  }
  for (; j < columns; ++j) {
    const auto s0 = r[0][j], s1 = r[1][j], s2 = r[2][j], s3 = r[3][j], s4 = r[4][j], s5 = r[5][j];
    SampleOf<Ops> out[8] = {s0, r[7][j],
                            s1, Scalar::InteriorFirst(s0, s1, s2, s3),
                            s2, Scalar::Interior(s1, s2, s3, s4),
                            s3, Scalar::Interior(s2, s3, s4, s5)};
    for (std::int32_t i = 0; i < 8; ++i) {
      if constexpr (kLevel) out[i] = Scalar::AddLevel(out[i], run[i][j], pass.shape);
      r[i][j] = out[i];
    }
  }
}

// The next refinement's row pass, run on each new row as soon as the column
// pass has made it (and added its level), while it is still in the caches.
// Rows are independent, so this gives what the separate passes give.
template <class Ops>
struct NextRowPass {
  bool active;
  std::int32_t fullColumns;

  void Apply(SampleOf<Ops>* row, std::int32_t columns) const {
    if (active) RefineRow<Ops>(row, columns, fullColumns);
  }
};

// All columns of the grid at once; needs n ≥ 16 and fullCount > n. kStream:
// the new rows go straight to memory (nothing reads them soon).
template <class Ops, bool kLevel, bool kStream>
std::int32_t RefineColumns(SampleOf<Ops>* field, std::ptrdiff_t stride, std::int32_t n, std::int32_t fullCount,
                           std::int32_t columns, const LevelPass<Ops>& pass, const NextRowPass<Ops>& next) {
  using Sample = SampleOf<Ops>;
  const std::int32_t m = 2 * n < fullCount ? 2 * n : fullCount;
  const std::int32_t h = (m + 1) / 2;
  const auto row = [&](std::int32_t p) { return field + stride * p; };
  const auto tap = [&](std::int32_t i) { return row(i < n ? i : i - n); };
  const auto run = [&](std::int32_t p) -> const std::uint8_t* {
    if constexpr (kLevel) return pass.Run(p);
    return nullptr;
  };
  const std::int32_t parkStep = (n - 1) / 2;  // the step that overwrites old row n − 1
  const bool prefetch = PrefetchesRows<Ops>(n, columns);
  std::int32_t parked = -1;
  for (std::int32_t k = h - 1; k >= 4; --k) {
    if (prefetch) PrefetchRow<Ops>(row(k - 3), columns);  // first read two steps on
    if (k == parkStep) {
      parked = k + 3;
      EdgeRow<Ops>(row(parked), row(n - 1), row(0), row(1), row(2), columns);
    } else if (parked >= 2 * k) {
      std::memcpy(row(k + 3), row(parked), std::size_t(columns) * sizeof(Sample));
      parked = k + 3;
    }
    if (2 * k + 1 < m) {
      if (k <= h - 3)
        OddRow<Ops, true, kLevel, kStream>(row(2 * k + 1), row(k - 1), row(k), tap(k + 1), tap(k + 2), columns,
                                           run(2 * k + 1), pass);
      else
        OddRow<Ops, false, kLevel, kStream>(row(2 * k + 1), row(k - 1), row(k), tap(k + 1), tap(k + 2), columns,
                                            run(2 * k + 1), pass);
    }
    EvenRow<Ops, kLevel, kStream>(row(2 * k), row(k), columns, run(2 * k), pass);
    if (2 * k + 1 < m) next.Apply(row(2 * k + 1), columns);
    next.Apply(row(2 * k), columns);
  }
  if constexpr (kStream) Ops::FenceStreams();
  TopRows<Ops, kLevel>(field, stride, columns, pass);
  for (std::int32_t r = 0; r < 8; ++r) next.Apply(row(r), columns);
  return m;
}

// The entry points below take the row stride in bytes, as the field's users
// give it; inside, strides count samples.
template <class Ops>
std::ptrdiff_t SampleStride(std::int32_t rowStride) {
  return rowStride / std::int32_t(sizeof(SampleOf<Ops>));
}

template <class Ops>
void AddLevelRows(SampleOf<Ops>* field, std::int32_t rows, std::int32_t columns, std::int32_t rowStride,
                  const LevelRuns& runs) {
  const std::ptrdiff_t stride = SampleStride<Ops>(rowStride);
  const LevelPass<Ops> pass = PrepareLevel<Ops>(&runs);
  for (std::int32_t r = 0; r < rows; ++r) AddLevelRow<Ops>(field + stride * r, columns, pass.Run(r), pass);
}

// Every current row as a line; a level added to each row first when given.
// Answers the new column count.
template <class Ops>
std::int32_t RowPass(SampleOf<Ops>* field, std::int32_t rows, std::int32_t columns, std::int32_t fullColumns,
                     std::int32_t rowStride, const LevelRuns* beforeRows) {
  const std::ptrdiff_t stride = SampleStride<Ops>(rowStride);
  const LevelPass<Ops> before = PrepareLevel<Ops>(beforeRows);
  std::int32_t newColumns = RefinedCount(columns, fullColumns);
  for (std::int32_t r = 0; r < rows; ++r) {
    SampleOf<Ops>* row = field + stride * r;
    if (beforeRows != nullptr) AddLevelRow<Ops>(row, columns, before.Run(r), before);
    newColumns = RefineRow<Ops>(row, columns, fullColumns);
  }
  return newColumns;
}

// Every column of the top rows × columns grid as a line; then, on each new
// row, the level during (when given) and the next row pass (when asked).
// Answers the new row count.
template <class Ops>
std::int32_t ColumnPass(SampleOf<Ops>* field, std::int32_t rows, std::int32_t columns, std::int32_t fullRows,
                        std::int32_t fullColumns, std::int32_t rowStride, const LevelRuns* during,
                        const NewRowWork& work) {
  const std::ptrdiff_t stride = SampleStride<Ops>(rowStride);
  const NextRowPass<Ops> next{work.nextRowPass, fullColumns};
  const LevelPass<Ops> level = PrepareLevel<Ops>(during);
  const std::int32_t n = rows;
  if (n < 16 || fullRows <= n) {
    std::int32_t newRows = RefinedCount(n, fullRows);
    for (std::int32_t j = 0; j < columns; ++j)
      newRows = Ops::Scalar::RefineLine(field + j, n, fullRows, static_cast<std::int32_t>(stride));
    for (std::int32_t r = 0; r < newRows; ++r) {
      if (during != nullptr) AddLevelRow<Ops>(field + stride * r, columns, level.Run(r), level);
      next.Apply(field + stride * r, columns);
    }
    return newRows;
  }
  // The last refinement of a large field streams its rows to memory: nothing
  // reads them again here, and they would only push out the rows still to be
  // read.
  const std::int32_t m = RefinedCount(n, fullRows);
  const bool stream = !work.nextRowPass && m == fullRows && columns == fullColumns &&
                      std::size_t(m) * std::size_t(columns) * sizeof(SampleOf<Ops>) >= kStreamBytes;
  if (during != nullptr)
    return stream ? RefineColumns<Ops, true, true>(field, stride, n, fullRows, columns, level, next)
                  : RefineColumns<Ops, true, false>(field, stride, n, fullRows, columns, level, next);
  return stream ? RefineColumns<Ops, false, true>(field, stride, n, fullRows, columns, level, next)
                : RefineColumns<Ops, false, false>(field, stride, n, fullRows, columns, level, next);
}

// The last two refinements' column passes as one pass, with the last row pass
// between them: the rows of the middle grid (G, the 2n rows the first of the
// two makes, n the rows now) are made one at a time, used while they are in
// the caches, and then written once to where the last pass keeps them (new
// row 2k = G(k)). So the full field is written once, past the caches for a
// large field, and the middle grid never goes to memory.
//
// G(k) comes from old rows k/2 − 1 … k/2 + 2, which lie above every row
// written so far, as the pass climbs from the bottom; new odd row 2k + 1 from
// G(k − 1) … G(k + 2). The G rows live in a ring of four scratch rows, which
// sit in field rows neither read nor written for a while and move up as the
// pass climbs. The wrap-around: G(1) needs old row n − 1 and new row 1 needs
// G(2n − 1); both are made first and parked beside the ring. The last new odd
// rows need G rows past the kept ones (or wrapped to the top): they are made
// into two odd rows not yet written. The top eight steps leave the scratch
// rows behind and make each G(k) in its own row 2k.
//
// inner: the level added to each G row before its row pass; outer, when given,
// the level added to each new row, by OuterOps (Ops or the same with a
// level's add of its own). Needs n ≥ 16 and fullRows > 2n.
template <class Ops, class OuterOps, bool kOuter, bool kStream>
std::int32_t RefineLastColumns(SampleOf<Ops>* field, std::ptrdiff_t stride, std::int32_t n, std::int32_t columns,
                               std::int32_t fullRows, std::int32_t fullColumns, const LevelPass<Ops>& inner,
                               const LevelPass<OuterOps>& outer) {
  using Sample = SampleOf<Ops>;
  constexpr std::int32_t kRingEnd = 8;
  constexpr std::int32_t kScratchRows = 6;
  constexpr std::size_t kLocalScratchBytes = std::size_t(24) << 10;
  const std::int32_t middle = 2 * n;  // the first of the two refinements doubles exactly
  const std::int32_t m = RefinedCount(middle, fullRows);
  const std::int32_t h = (m + 1) / 2;
  const std::int32_t newColumns = RefinedCount(columns, fullColumns);
  const std::size_t rowBytes = std::size_t(newColumns) * sizeof(Sample);
  const bool prefetch = PrefetchesRows<Ops>(n, columns);
  const auto row = [&](std::int32_t p) { return field + stride * p; };
  const auto old = [&](std::int32_t i) { return row(i < 0 ? i + n : (i >= n ? i - n : i)); };
  const auto makeG = [&](std::int32_t k, Sample* out) {
    const std::int32_t i = k / 2;
    if (k % 2 == 0)
      EvenRow<Ops, true, false>(out, row(i), columns, inner.Run(k), inner);
    else
      OddRowIn<Ops, true, false>(FormOfOdd(i, n), out, old(i - 1), row(i), old(i + 1), old(i + 2), columns,
                                 inner.Run(k), inner);
    RefineRow<Ops>(out, columns, fullColumns);
  };
  const auto outerRun = [&](std::int32_t p) -> const std::uint8_t* {
    if constexpr (kOuter) return outer.Run(p);
    return nullptr;
  };
  const auto newOdd = [&](std::int32_t k, const Sample* a, const Sample* b, const Sample* c, const Sample* d) {
    OddRowIn<OuterOps, kOuter, kStream>(FormOfOdd(k, h), row(2 * k + 1), a, b, c, d, newColumns, outerRun(2 * k + 1),
                                        outer);
  };

  // The scratch rows: parked G(2n − 1), parked G(1), then the ring. Small
  // ones live on the stack and never move; larger ones in field rows q …
  // q + 5, where moving them costs little beside the rows made.
  alignas(64) Sample local[kLocalScratchBytes / sizeof(Sample)];
  const std::ptrdiff_t localStride = (std::ptrdiff_t(newColumns) + 63) / 64 * 64;
  const bool onStack = std::size_t(kScratchRows * localStride) * sizeof(Sample) <= sizeof local;
  std::int32_t q = n;
  Sample* scratch = onStack ? local : row(q);
  const std::ptrdiff_t scratchStride = onStack ? localStride : stride;
  const auto slot = [&](std::int32_t k) { return scratch + scratchStride * (2 + k % 4); };
  const auto moveScratch = [&](std::int32_t to) {
    if (onStack) return;
    for (std::int32_t i = 0; i < kScratchRows; ++i) {
      const std::int32_t r = to < q ? i : kScratchRows - 1 - i;  // overlapping moves stay sound
      std::memmove(row(to + r), row(q + r), rowBytes);
    }
    q = to;
    scratch = row(q);
  };
  makeG(middle - 1, scratch);
  makeG(1, scratch + scratchStride);

  // The bottom: G(h) and G(h + 1), wrapped, in odd rows 2h − 5 and 2h − 7.
  Sample* const tapH = row(2 * h - 5);
  Sample* const tapH1 = row(2 * h - 7);
  makeG(h % middle, tapH);
  if (2 * h - 1 < m) makeG((h + 1) % middle, tapH1);
  for (std::int32_t k = h - 1; k >= h - 3; --k) makeG(k, slot(k));
  newOdd(h - 2, slot(h - 3), slot(h - 2), slot(h - 1), tapH);
  if (2 * h - 1 < m) newOdd(h - 1, slot(h - 2), slot(h - 1), tapH, tapH1);

  for (std::int32_t k = h - 4; k >= kRingEnd; --k) {
    // Step k reads old rows up to k/2 + 2 and writes new rows 2k + 3 and 2k + 6.
    if (k == kRingEnd)
      moveScratch(kRingEnd);  // clear of where the top steps want their rows
    else if (q + kScratchRows - 1 > 2 * k + 2)
      moveScratch(k / 2 + 3);
    if (prefetch) PrefetchRow<Ops>(row((k - 6) / 2), columns);  // first read three steps on
    makeG(k, slot(k));
    newOdd(k + 1, slot(k), slot(k + 1), slot(k + 2), slot(k + 3));
    EvenRow<OuterOps, kOuter, kStream>(row(2 * k + 6), slot(k + 3), newColumns, outerRun(2 * k + 6), outer);
  }

  // The top steps: G(k) in row 2k, its outer level added once new row 2k − 3
  // is made; G(1) and G(2n − 1) parked in rows below the step's own.
  for (std::int32_t k = kRingEnd; k < kRingEnd + 3; ++k) std::memcpy(row(2 * k), slot(k), rowBytes);
  std::memcpy(row(6), scratch, rowBytes);
  std::memcpy(row(7), scratch + scratchStride, rowBytes);
  q = 6;
  const auto finishEven = [&](std::int32_t k) {
    if constexpr (kOuter) AddLevelRow<OuterOps>(row(2 * k), newColumns, outer.Run(2 * k), outer);
  };
  for (std::int32_t k = kRingEnd - 1; k >= 0; --k) {
    // Step k writes rows 2k and 2k + 3.
    if (k == 2) {
      // G(1) goes to its own row 2; G(2n − 1) waits in row 3 for new row 1.
      std::memcpy(row(3), row(q), rowBytes);
      std::memcpy(row(2), row(q + 1), rowBytes);
    } else if (k > 2 && q + 1 >= 2 * k) {
      std::memcpy(row(k / 2 + 3), row(q), rowBytes);
      std::memcpy(row(k / 2 + 4), row(q + 1), rowBytes);
      q = k / 2 + 3;
    }
    if (k != 1) makeG(k, row(2 * k));
    if (k == 0) newOdd(0, row(3), row(0), row(2), row(4));
    newOdd(k + 1, row(2 * k), row(2 * k + 2), row(2 * k + 4), row(2 * k + 6));
    finishEven(k + 3);
  }
  for (std::int32_t k = 0; k < 3; ++k) finishEven(k);
  if constexpr (kStream) Ops::FenceStreams();
  return m;
}

// RefineLastColumns, its new rows streamed or not.
template <class Ops, class OuterOps, bool kOuter>
std::int32_t RefineLastColumnsIn(bool stream, SampleOf<Ops>* field, std::ptrdiff_t stride, std::int32_t n,
                                 std::int32_t columns, std::int32_t fullRows, std::int32_t fullColumns,
                                 const LevelPass<Ops>& inner, const LevelPass<OuterOps>& outer) {
  return stream ? RefineLastColumns<Ops, OuterOps, kOuter, true>(field, stride, n, columns, fullRows, fullColumns,
                                                                 inner, outer)
                : RefineLastColumns<Ops, OuterOps, kOuter, false>(field, stride, n, columns, fullRows, fullColumns,
                                                                  inner, outer);
}

// The last two refinements from the grid of rows × columns samples (already
// refined along its rows): the column pass with inner added to each new row,
// the last row pass, the last column pass with outer (when given) added to
// each new row. Answers the final row count.
template <class Ops>
std::int32_t LastPasses(SampleOf<Ops>* field, std::int32_t rows, std::int32_t columns, std::int32_t fullRows,
                        std::int32_t fullColumns, std::int32_t rowStride, const LevelRuns& inner,
                        const LevelRuns* outer) {
  const std::ptrdiff_t stride = SampleStride<Ops>(rowStride);
  const LevelPass<Ops> innerPass = PrepareLevel<Ops>(&inner);
  const LevelPass<Ops> outerPass = PrepareLevel<Ops>(outer);
  const std::int32_t m = RefinedCount(2 * rows, fullRows);
  const bool stream = RefinedCount(columns, fullColumns) == fullColumns && m == fullRows &&
                      std::size_t(m) * std::size_t(fullColumns) * sizeof(SampleOf<Ops>) >= kStreamBytes;
  if constexpr (kAddsLowBitLevel<Ops>) {
    if (outer != nullptr && IsLowBitLevel(outerPass.shape))
      return RefineLastColumnsIn<Ops, LowBitLevelOps<Ops>, true>(stream, field, stride, rows, columns, fullRows,
                                                                 fullColumns, innerPass,
                                                                 PrepareLevel<LowBitLevelOps<Ops>>(outer));
  }
  if (outer != nullptr)
    return RefineLastColumnsIn<Ops, Ops, true>(stream, field, stride, rows, columns, fullRows, fullColumns, innerPass,
                                               outerPass);
  return RefineLastColumnsIn<Ops, Ops, false>(stream, field, stride, rows, columns, fullRows, fullColumns, innerPass,
                                              outerPass);
}

// The table of entry points of one instruction set.
template <class Bytes, class Floats>
constexpr StripKernels kStripKernels{RowPass<Bytes>,    RowPass<Floats>,    ColumnPass<Bytes>,   ColumnPass<Floats>,
                                     LastPasses<Bytes>, LastPasses<Floats>, AddLevelRows<Bytes>, AddLevelRows<Floats>};

}  // namespace

}  // namespace plugin
