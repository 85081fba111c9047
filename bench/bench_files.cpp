// Planar rows into a file's interleaved rows (InterleaveRow, what uncompressed
// TIFF, PNM and PNG spend on their samples), each iteration timed beside a
// memcpy of the same bytes; "ratio" is the median of interleave time over
// memcpy time. Prints a summary of the ratios.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "files/interleave.h"
#include "paired_ratio.h"

namespace {

struct Layout {
  const char* name;
  std::int32_t planes, bytes;
  bool bigEndian;
};
const Layout kLayouts[] = {{"Grey8AndAlpha", 2, 1, false}, {"RGB8", 3, 1, false},          {"RGBA8", 4, 1, false},
                           {"RGB16", 3, 2, false},         {"RGB16BigEndian", 3, 2, true}, {"RGB32", 3, 4, false},
                           {"Planes5x8", 5, 1, false}};

// A band of rows as large as a strip of a big picture, beyond the caches.
constexpr std::int32_t kWidth = 8192, kRows = 256;

std::string CaseName(const Layout& l) { return std::string("Interleave/") + l.name; }

void Interleave(benchmark::State& state, const Layout& l) {
  const std::size_t planeBytes = std::size_t(kWidth) * std::size_t(l.bytes) * kRows;
  std::vector<std::vector<std::uint8_t>> planes(std::size_t(l.planes), std::vector<std::uint8_t>(planeBytes));
  for (auto& plane : planes)
    for (std::size_t i = 0; i < plane.size(); ++i) plane[i] = std::uint8_t(i * 131 + (i >> 12));
  const std::size_t rowBytes = std::size_t(kWidth) * std::size_t(l.planes) * std::size_t(l.bytes);
  std::vector<std::uint8_t> out(rowBytes * kRows), copyFrom(out.size(), 3), copyTo(out.size(), 1);
  const orvel::RowCoding coding{l.bytes, 0, l.bigEndian};
  std::vector<const std::uint8_t*> rows(std::size_t(l.planes));
  bench::PairedRatio(
      state, [&] { std::memcpy(copyTo.data(), copyFrom.data(), copyFrom.size()); },
      [&] {
        for (std::int32_t y = 0; y < kRows; ++y) {
          for (std::int32_t p = 0; p < l.planes; ++p)
            rows[std::size_t(p)] = planes[std::size_t(p)].data() + std::size_t(y) * kWidth * std::size_t(l.bytes);
          orvel::InterleaveRow(rows.data(), l.planes, kWidth, coding, out.data() + std::size_t(y) * rowBytes);
        }
        benchmark::DoNotOptimize(out.data());
      });
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(out.size()));
}

void PrintSummary(const bench::RatioReporter& r) {
  std::printf("\nInterleaving as a multiple of memcpy of the same bytes, median of one run (lower is better)\n");
  std::printf("%-16s %9s\n", "samples", "ratio");
  for (const Layout& l : kLayouts) std::printf("%-16s %9s\n", l.name, bench::Cell(r.Ratio(CaseName(l))).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  for (const Layout& l : kLayouts)
    benchmark::RegisterBenchmark(CaseName(l).c_str(), [&l](benchmark::State& state) { Interleave(state, l); })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(31);
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintSummary(reporter);
  benchmark::Shutdown();
  return 0;
}
