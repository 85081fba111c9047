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

template <class Ops>
void AddLevelRow(SampleOf<Ops>* row, std::int32_t count, const std::uint8_t* run, const LevelPass<Ops>& pass) {
  constexpr std::int32_t W = Ops::kWidth;
  std::int32_t c = 0;
  for (; c + W <= count; c += W) Ops::Store(row + c, Ops::AddLevel(Ops::Load(row + c), run + c, pass.level));
  for (; c < count; ++c) row[c] = Ops::Scalar::AddLevel(row[c], run[c], pass.shape);
}

// One row as a line, in place. Short rows go through the plain line refinement.
template <class Ops>
std::int32_t RefineRow(SampleOf<Ops>* s, std::int32_t n, std::int32_t fullCount) {
  using Sample = SampleOf<Ops>;
  using Scalar = typename Ops::Scalar;
  constexpr std::int32_t W = Ops::kWidth;
  const std::int32_t m = 2 * n < fullCount ? 2 * n : fullCount;
  const std::int32_t h = (m + 1) / 2;
  if (n < 2 * W + 8 || m <= n) return Scalar::RefineLine(s, n, fullCount, 1);
  // Indices −1 … n + 1 wrap.
  const auto at = [&](std::int32_t i) { return s[i < 0 ? i + n : (i >= n ? i - n : i)]; };
  const Sample e1 = Scalar::Edge(at(-1), s[0], s[1], s[2]);
  const Sample e2 = Scalar::Edge(at(h - 3), at(h - 2), at(h - 1), at(h));
  const Sample e3 = Scalar::Edge(at(h - 2), at(h - 1), at(h), at(h + 1));
  s[2 * h - 2] = s[h - 1];
  s[2 * h - 4] = s[h - 2];
  std::int32_t k = h - 3;
  // A block of W old samples from k0 makes new positions 2 k0 … 2 k0 + 2W − 1;
  // what later blocks read lies below 2 k0.
  for (; k - W + 1 >= 2; k -= W) {
    const std::int32_t k0 = k - W + 1;
    const auto b = Ops::Load(s + k0);
    const auto odd = Ops::Interior(Ops::Load(s + k0 - 1), b, Ops::Load(s + k0 + 1), Ops::Load(s + k0 + 2));
    typename Ops::V low, high;
    Ops::Interleave(b, odd, low, high);
    Ops::Store(s + 2 * k0, low);
    Ops::Store(s + 2 * k0 + W, high);
  }
  for (; k >= 1; --k) {
    const Sample odd =
        k == 1 ? Scalar::InteriorFirst(s[0], s[1], s[2], s[3]) : Scalar::Interior(s[k - 1], s[k], s[k + 1], s[k + 2]);
    s[2 * k + 1] = odd;
    s[2 * k] = s[k];
  }
  s[1] = e1;
  s[2 * h - 3] = e2;
  if (2 * h - 1 < m) s[2 * h - 1] = e3;
  return m;
}

// How many samples from out until an address the streaming stores accept;
// −1 when none ever is (a pointer not aligned to its sample size).
template <class Ops>
std::int32_t SamplesToStreamAlignment(const SampleOf<Ops>* out) {
  constexpr std::uintptr_t kAlign = std::uintptr_t(Ops::kWidth) * sizeof(SampleOf<Ops>);
  const auto address = reinterpret_cast<std::uintptr_t>(out);
  if (address % sizeof(SampleOf<Ops>) != 0) return -1;
  return static_cast<std::int32_t>(((kAlign - address % kAlign) % kAlign) / sizeof(SampleOf<Ops>));
}

// Writes out[j] = value(j) for the columns, the whole vectors through
// vector(j) (streaming them past the caches when asked), the rest one by one.
template <class Ops, bool kStream, typename VectorAt, typename ScalarAt>
void WriteRow(SampleOf<Ops>* out, std::int32_t columns, VectorAt vector, ScalarAt scalar) {
  constexpr std::int32_t W = Ops::kWidth;
  std::int32_t j = 0;
  if constexpr (kStream) {
    const std::int32_t head = SamplesToStreamAlignment<Ops>(out);
    if (head >= 0 && head + W <= columns) {
      for (; j < head; ++j) out[j] = scalar(j);
      for (; j + W <= columns; j += W) Ops::Stream(out + j, vector(j));
    }
  }
  for (; j + W <= columns; j += W) Ops::Store(out + j, vector(j));
  for (; j < columns; ++j) out[j] = scalar(j);
}

// New row 2k + 1 from old rows a, b, c, d (the kernel's four taps).
template <class Ops, bool kInterior, bool kLevel, bool kStream>
void OddRow(SampleOf<Ops>* out, const SampleOf<Ops>* a, const SampleOf<Ops>* b, const SampleOf<Ops>* c,
            const SampleOf<Ops>* d, std::int32_t columns, const std::uint8_t* run, const LevelPass<Ops>& pass) {
  using Scalar = typename Ops::Scalar;
  WriteRow<Ops, kStream>(
      out, columns,
      [&](std::int32_t j) {
        const auto o = kInterior ? Ops::Interior(Ops::Load(a + j), Ops::Load(b + j), Ops::Load(c + j), Ops::Load(d + j))
                                 : Ops::Edge(Ops::Load(a + j), Ops::Load(b + j), Ops::Load(c + j), Ops::Load(d + j));
        if constexpr (kLevel) return Ops::AddLevel(o, run + j, pass.level);
        return o;
      },
      [&](std::int32_t j) {
        const auto o = kInterior ? Scalar::Interior(a[j], b[j], c[j], d[j]) : Scalar::Edge(a[j], b[j], c[j], d[j]);
        if constexpr (kLevel) return Scalar::AddLevel(o, run[j], pass.shape);
        return o;
      });
}

// New row 2k: old row k.
template <class Ops, bool kLevel, bool kStream>
void EvenRow(SampleOf<Ops>* out, const SampleOf<Ops>* b, std::int32_t columns, const std::uint8_t* run,
             const LevelPass<Ops>& pass) {
  using Scalar = typename Ops::Scalar;
  WriteRow<Ops, kStream>(
      out, columns,
      [&](std::int32_t j) {
        if constexpr (kLevel) return Ops::AddLevel(Ops::Load(b + j), run + j, pass.level);
        return Ops::Load(b + j);
      },
      [&](std::int32_t j) {
        if constexpr (kLevel) return Scalar::AddLevel(b[j], run[j], pass.shape);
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
// pass has made it (while it is still in the caches); in the additive style
// the next level is added to the row first. Rows are independent, so this
// gives what the separate passes give.
template <class Ops>
struct NextRowPass {
  bool active;
  LevelPass<Ops> before;  // before.runs null: no level
  std::int32_t fullColumns;

  void Apply(SampleOf<Ops>* row, std::int32_t r, std::int32_t columns) const {
    if (!active) return;
    if (before.runs != nullptr) AddLevelRow<Ops>(row, columns, before.Run(r), before);
    RefineRow<Ops>(row, columns, fullColumns);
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
  std::int32_t parked = -1;
  for (std::int32_t k = h - 1; k >= 4; --k) {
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
    if (2 * k + 1 < m) next.Apply(row(2 * k + 1), 2 * k + 1, columns);
    next.Apply(row(2 * k), 2 * k, columns);
  }
  if constexpr (kStream) Ops::FenceStreams();
  TopRows<Ops, kLevel>(field, stride, columns, pass);
  for (std::int32_t r = 0; r < 8; ++r) next.Apply(row(r), r, columns);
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
  const NextRowPass<Ops> next{work.nextRowPass, PrepareLevel<Ops>(work.nextLevel), fullColumns};
  const LevelPass<Ops> level = PrepareLevel<Ops>(during);
  const std::int32_t n = rows;
  if (n < 16 || fullRows <= n) {
    std::int32_t newRows = RefinedCount(n, fullRows);
    for (std::int32_t j = 0; j < columns; ++j)
      newRows = Ops::Scalar::RefineLine(field + j, n, fullRows, static_cast<std::int32_t>(stride));
    for (std::int32_t r = 0; r < newRows; ++r) {
      if (during != nullptr) AddLevelRow<Ops>(field + stride * r, columns, level.Run(r), level);
      next.Apply(field + stride * r, r, columns);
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

// The table of entry points of one instruction set.
template <class Bytes, class Floats>
constexpr StripKernels kStripKernels{RowPass<Bytes>,     RowPass<Floats>,     ColumnPass<Bytes>,
                                     ColumnPass<Floats>, AddLevelRows<Bytes>, AddLevelRows<Floats>};

}  // namespace

}  // namespace plugin
