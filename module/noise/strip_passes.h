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

#include "level_shape.h"
#include "refine.h"

namespace {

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
    const Sample odd = k == 1 ? Scalar::InteriorFirst(s[0], s[1], s[2], s[3])
                              : Scalar::Interior(s[k - 1], s[k], s[k + 1], s[k + 2]);
    s[2 * k + 1] = odd;
    s[2 * k] = s[k];
  }
  s[1] = e1;
  s[2 * h - 3] = e2;
  if (2 * h - 1 < m) s[2 * h - 1] = e3;
  return m;
}

// New rows odd (may be null) and even from old rows a, b, c, d; even is b.
template <class Ops, bool kInterior, bool kLevel>
void ColumnStep(SampleOf<Ops>* odd, SampleOf<Ops>* even, const SampleOf<Ops>* a, const SampleOf<Ops>* b,
                const SampleOf<Ops>* c, const SampleOf<Ops>* d, std::int32_t columns, const std::uint8_t* runOdd,
                const std::uint8_t* runEven, const LevelPass<Ops>& pass) {
  using Scalar = typename Ops::Scalar;
  constexpr std::int32_t W = Ops::kWidth;
  std::int32_t j = 0;
  if (odd != nullptr) {
    for (; j + W <= columns; j += W) {
      const auto vb = Ops::Load(b + j);
      auto o = kInterior ? Ops::Interior(Ops::Load(a + j), vb, Ops::Load(c + j), Ops::Load(d + j))
                         : Ops::Edge(Ops::Load(a + j), vb, Ops::Load(c + j), Ops::Load(d + j));
      auto e = vb;
      if constexpr (kLevel) {
        o = Ops::AddLevel(o, runOdd + j, pass.level);
        e = Ops::AddLevel(e, runEven + j, pass.level);
      }
      Ops::Store(odd + j, o);
      Ops::Store(even + j, e);
    }
    for (; j < columns; ++j) {
      auto o = kInterior ? Scalar::Interior(a[j], b[j], c[j], d[j]) : Scalar::Edge(a[j], b[j], c[j], d[j]);
      auto e = b[j];
      if constexpr (kLevel) {
        o = Scalar::AddLevel(o, runOdd[j], pass.shape);
        e = Scalar::AddLevel(e, runEven[j], pass.shape);
      }
      odd[j] = o;
      even[j] = e;
    }
  } else {
    for (; j + W <= columns; j += W) {
      auto e = Ops::Load(b + j);
      if constexpr (kLevel) e = Ops::AddLevel(e, runEven + j, pass.level);
      Ops::Store(even + j, e);
    }
    for (; j < columns; ++j) {
      auto e = b[j];
      if constexpr (kLevel) e = Scalar::AddLevel(e, runEven[j], pass.shape);
      even[j] = e;
    }
  }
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
    typename Ops::V out[8] = {s0, Ops::Load(r[7] + j), s1, Ops::InteriorFirst(s0, s1, s2, s3),
                              s2, Ops::Interior(s1, s2, s3, s4), s3, Ops::Interior(s2, s3, s4, s5)};
    for (std::int32_t i = 0; i < 8; ++i) {
      if constexpr (kLevel) out[i] = Ops::AddLevel(out[i], run[i] + j, pass.level);
      Ops::Store(r[i] + j, out[i]);
    }
  }
  for (; j < columns; ++j) {
    const auto s0 = r[0][j], s1 = r[1][j], s2 = r[2][j], s3 = r[3][j], s4 = r[4][j], s5 = r[5][j];
    SampleOf<Ops> out[8] = {s0, r[7][j], s1, Scalar::InteriorFirst(s0, s1, s2, s3),
                            s2, Scalar::Interior(s1, s2, s3, s4), s3, Scalar::Interior(s2, s3, s4, s5)};
    for (std::int32_t i = 0; i < 8; ++i) {
      if constexpr (kLevel) out[i] = Scalar::AddLevel(out[i], run[i][j], pass.shape);
      r[i][j] = out[i];
    }
  }
}

// All columns of the grid at once; needs n ≥ 16 and fullCount > n.
template <class Ops, bool kLevel>
std::int32_t RefineColumns(SampleOf<Ops>* field, std::ptrdiff_t stride, std::int32_t n, std::int32_t fullCount,
                           std::int32_t columns, const LevelPass<Ops>& pass) {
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
    Sample* odd = 2 * k + 1 < m ? row(2 * k + 1) : nullptr;
    const std::uint8_t* runOdd = odd != nullptr ? run(2 * k + 1) : nullptr;
    if (k <= h - 3)
      ColumnStep<Ops, true, kLevel>(odd, row(2 * k), row(k - 1), row(k), tap(k + 1), tap(k + 2), columns, runOdd,
                                    run(2 * k), pass);
    else
      ColumnStep<Ops, false, kLevel>(odd, row(2 * k), row(k - 1), row(k), tap(k + 1), tap(k + 2), columns, runOdd,
                                     run(2 * k), pass);
  }
  TopRows<Ops, kLevel>(field, stride, columns, pass);
  return m;
}

template <class Ops>
void AddLevelRows(SampleOf<Ops>* field, std::ptrdiff_t stride, std::int32_t rows, std::int32_t columns,
                  const LevelRuns& runs) {
  const LevelPass<Ops> pass = PrepareLevel<Ops>(&runs);
  for (std::int32_t r = 0; r < rows; ++r) AddLevelRow<Ops>(field + stride * r, columns, pass.Run(r), pass);
}

template <class Ops>
void RefineField(SampleOf<Ops>* field, std::int32_t& currentRows, std::int32_t& currentColumns,
                 std::int32_t fullRows, std::int32_t fullColumns, std::ptrdiff_t stride, const LevelRuns* beforeRows,
                 const LevelRuns* duringColumns) {
  const LevelPass<Ops> before = PrepareLevel<Ops>(beforeRows);
  std::int32_t columns = currentColumns;
  for (std::int32_t r = 0; r < currentRows; ++r) {
    SampleOf<Ops>* row = field + stride * r;
    if (beforeRows != nullptr) AddLevelRow<Ops>(row, currentColumns, before.Run(r), before);
    columns = RefineRow<Ops>(row, currentColumns, fullColumns);
  }
  const std::int32_t n = currentRows;
  std::int32_t rows = n;
  if (n >= 16 && fullRows > n) {
    const LevelPass<Ops> during = PrepareLevel<Ops>(duringColumns);
    rows = duringColumns != nullptr ? RefineColumns<Ops, true>(field, stride, n, fullRows, columns, during)
                                    : RefineColumns<Ops, false>(field, stride, n, fullRows, columns, during);
  } else {
    for (std::int32_t j = 0; j < columns; ++j)
      rows = Ops::Scalar::RefineLine(field + j, n, fullRows, static_cast<std::int32_t>(stride));
    if (duringColumns != nullptr) AddLevelRows<Ops>(field, stride, rows, columns, *duringColumns);
  }
  currentRows = rows;
  currentColumns = columns;
}

}  // namespace
