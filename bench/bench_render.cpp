// Whole runs (prepare, start, continue, finish) of both filters through the
// host library with tiles delivered in place, each iteration timed beside a
// memcpy of the document's bytes; "ratio" is the median of run time over
// memcpy time. Every case runs with the module of this build (AVX2 where the
// processor has it) and with the same module built as a processor without
// AVX2 runs it (the SSE2 path). Prints a summary of the ratios.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/host.h"
#include "paired_ratio.h"

namespace {

using Clock = std::chrono::steady_clock;

enum class Path { best, sse2 };
const char* PathName(Path path) { return path == Path::best ? "best" : "sse2"; }

// Each module is loaded at its first use and kept in statics for all later cases, so load time
// stays out of the timed runs. The flag is set after a failed load too, so its message is printed
// once and later cases get whatever the load left in the slot.
host::Module& LoadedModule(Path path) {
  static host::Module modules[2];
  static bool loaded[2] = {};
  const int i = path == Path::best ? 0 : 1;
  if (!loaded[i]) {
    const host::Problem failure =
        host::LoadModule(path == Path::best ? host::DefaultModulePath() : ORVEL_SSE2_MODULE_PATH, modules[i]);
    if (failure) std::fprintf(stderr, "module: %s\n", failure.reason.c_str());
    loaded[i] = true;
  }
  return modules[i];
}

struct Shape {
  const char* name;
  std::int32_t size, planes, bits;
  std::int16_t mode;
};
const Shape kShapes[] = {{"Grey8_4096", 4096, 1, 8, 1},   {"Grey8_8192", 8192, 1, 8, 1},
                         {"Grey32_4096", 4096, 1, 32, 1}, {"Grey32_8192", 8192, 1, 32, 1},
                         {"RGB8_4096", 4096, 3, 8, 3},    {"RGB16_4096", 4096, 3, 16, 3},
                         {"RGB32_4096", 4096, 3, 32, 3}};
const host::Filter kFilters[] = {host::Filter::plain, host::Filter::difference};
const char* FilterName(host::Filter filter) { return filter == host::Filter::plain ? "Plain" : "Difference"; }

// The key as well as the label: the reporter files each ratio under this string and PrintSummary
// looks it up by building it again, as in "WholeRun/Plain/Grey8_4096/best".
std::string CaseName(const Shape& s, host::Filter filter, Path path) {
  return std::string("WholeRun/") + FilterName(filter) + "/" + s.name + "/" + PathName(path);
}

void WholeRun(benchmark::State& state, const Shape& s, host::Filter filter, Path path) {
  host::Document doc = host::MakeDocument(s.size, s.size, s.planes, s.bits, s.mode);
  // 4096 * 131 is a multiple of 256, so the first term alone would repeat itself every 4096 bytes;
  // the second adds one per 4096 bytes, which makes neighbouring rows of a 4096-wide 8-bit picture
  // differ.
  for (std::size_t i = 0; i < doc.samples.size(); ++i) doc.samples[i] = static_cast<std::uint8_t>(i * 131 + (i >> 12));
  // Taken before the document is moved into the host; its size also gives the byte count reported
  // at the end.
  std::vector<std::uint8_t> copyFrom = doc.samples;
  std::vector<std::uint8_t> copyTo(doc.samples.size(), 1);
  host::Host* host = host::CreateHost(LoadedModule(path), std::move(doc));
  host::Settings& settings = host::HostSettings(host);
  settings.protectUnlockedBuffers = false;
  settings.delivery = host::TileDelivery::inPlace;
  bool failed = false;
  bench::PairedRatio(
      state, [&] { std::memcpy(copyTo.data(), copyFrom.data(), copyFrom.size()); },
      [&] {
        const host::SelectorResults run = host::RunFilter(host, filter);
        // Gathered over the iterations and reported after them, so one bad run out of nine spoils
        // the case.
        failed = failed || run.finish != 0 || run.continue_ != 0 || run.start != 0;
      });
  if (failed) state.SkipWithError("run failed");
  // Where the time goes: the same run once more, selector by selector.
  double selectorSeconds[4] = {};
  // In the order a whole run calls them; the counters below pick their times by position in this
  // array.
  const std::int16_t selectors[4] = {host::kPrepare, host::kStart, host::kContinue, host::kFinish};
  for (int i = 0; i < 4; ++i) {
    const Clock::time_point begin = Clock::now();
    host::CallSelector(host, filter, selectors[i]);
    selectorSeconds[i] = std::chrono::duration<double>(Clock::now() - begin).count();
  }
  // Prepare and start are reported as one figure. These counters come from the single extra run,
  // so they need not add up to the time of the measured iterations.
  state.counters["start_ms"] = benchmark::Counter(1e3 * (selectorSeconds[0] + selectorSeconds[1]));
  state.counters["continue_ms"] = benchmark::Counter(1e3 * selectorSeconds[2]);
  state.counters["finish_ms"] = benchmark::Counter(1e3 * selectorSeconds[3]);
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(copyFrom.size()));
  host::DestroyHost(host);
}

void Register() {
  // The callbacks run later, from RunSpecifiedBenchmarks: s may be held by reference because
  // kShapes lives as long as the program, while filter and path are loop variables and must be
  // copied. 7 shapes, 2 filters and 2 paths make 28 cases.
  for (const Shape& s : kShapes)
    for (host::Filter filter : kFilters)
      for (Path path : {Path::best, Path::sse2})
        benchmark::RegisterBenchmark(CaseName(s, filter, path).c_str(),
                                     [&s, filter, path](benchmark::State& state) { WholeRun(state, s, filter, path); })
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(9);
}

void PrintSummary(const bench::RatioReporter& r) {
  std::printf("\nWhole run as a multiple of memcpy of the document, median of one run (lower is better)\n");
  std::printf("%-11s %-12s %9s %9s\n", "filter", "document", "best", "sse2");
  for (host::Filter filter : kFilters)
    for (const Shape& s : kShapes) {
      const double best = r.Ratio(CaseName(s, filter, Path::best));
      const double sse2 = r.Ratio(CaseName(s, filter, Path::sse2));
      // A ratio is 0 for a case that did not run, for instance one left out by --benchmark_filter.
      // The row goes only when both are missing; a single missing one prints as "-".
      if (best <= 0 && sse2 <= 0) continue;
      std::printf("%-11s %-12s %9s %9s\n", FilterName(filter), s.name, bench::Cell(best).c_str(),
                  bench::Cell(sse2).c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Register();
  // Filled while the benchmarks run, so the summary has to come after them.
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintSummary(reporter);
  benchmark::Shutdown();
  return 0;
}
