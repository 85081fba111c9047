// Whole runs (prepare, start, continue, finish) of both filters through the
// stand-in host with tiles delivered in place, each timed beside a memcpy of
// the document's bytes in the same iteration. "ratio" is run time over
// memcpy time; the goal is at most 6.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "stand_in_host.h"

namespace {

using Clock = std::chrono::steady_clock;

standin::Module& LoadedModule() {
  static standin::Module module;
  static const std::string loaded = standin::LoadModule(standin::DefaultModulePath(), module);
  if (!loaded.empty()) std::fprintf(stderr, "module: %s\n", loaded.c_str());
  return module;
}

void WholeRun(benchmark::State& state, standin::Filter filter, std::int32_t size, std::int32_t planes,
              std::int32_t bits, std::int16_t mode) {
  standin::Document doc = standin::MakeDocument(size, size, planes, bits, mode);
  for (std::size_t i = 0; i < doc.samples.size(); ++i) doc.samples[i] = static_cast<std::uint8_t>(i * 131 + (i >> 12));
  std::vector<std::uint8_t> copyFrom = doc.samples;
  std::vector<std::uint8_t> copyTo(doc.samples.size(), 1);
  standin::Host* host = standin::CreateHost(LoadedModule(), std::move(doc));
  standin::Settings& settings = standin::HostSettings(host);
  settings.protectUnlockedBuffers = false;
  settings.delivery = standin::TileDelivery::inPlace;
  double runSeconds = 0, copySeconds = 0;
  for (auto _ : state) {
    const Clock::time_point copyStart = Clock::now();
    std::memcpy(copyTo.data(), copyFrom.data(), copyFrom.size());
    benchmark::ClobberMemory();
    const Clock::time_point runStart = Clock::now();
    const standin::RunResult run = standin::RunFilter(host, filter);
    const Clock::time_point runEnd = Clock::now();
    if (run.finish != 0 || run.continue_ != 0 || run.start != 0) state.SkipWithError("run failed");
    const double copy = std::chrono::duration<double>(runStart - copyStart).count();
    const double whole = std::chrono::duration<double>(runEnd - runStart).count();
    state.SetIterationTime(whole);
    copySeconds += copy;
    runSeconds += whole;
  }
  // Where the time goes: the same run once more, selector by selector.
  double selectorSeconds[4] = {};
  const std::int16_t selectors[4] = {standin::kPrepare, standin::kStart, standin::kContinue, standin::kFinish};
  for (int i = 0; i < 4; ++i) {
    const Clock::time_point begin = Clock::now();
    standin::CallSelector(host, filter, selectors[i]);
    selectorSeconds[i] = std::chrono::duration<double>(Clock::now() - begin).count();
  }
  state.counters["start_ms"] = benchmark::Counter(1e3 * (selectorSeconds[0] + selectorSeconds[1]));
  state.counters["continue_ms"] = benchmark::Counter(1e3 * selectorSeconds[2]);
  state.counters["finish_ms"] = benchmark::Counter(1e3 * selectorSeconds[3]);
  state.counters["memcpy_ms"] = benchmark::Counter(1e3 * copySeconds / double(state.iterations()));
  state.counters["ratio"] = benchmark::Counter(runSeconds / copySeconds);
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(copyFrom.size()));
  standin::DestroyHost(host);
}

void Register() {
  struct Shape {
    const char* name;
    std::int32_t size, planes, bits;
    std::int16_t mode;
  };
  const Shape shapes[] = {{"Grey8_8192", 8192, 1, 8, 1},
                          {"RGB8_4096", 4096, 3, 8, 3},
                          {"RGB16_4096", 4096, 3, 16, 3},
                          {"RGB32_4096", 4096, 3, 32, 3}};
  for (const Shape& s : shapes)
    for (standin::Filter filter : {standin::Filter::plain, standin::Filter::difference}) {
      const std::string name =
          std::string("WholeRun/") + (filter == standin::Filter::plain ? "Plain/" : "Difference/") + s.name;
      benchmark::RegisterBenchmark(
          name.c_str(),
          [s, filter](benchmark::State& state) { WholeRun(state, filter, s.size, s.planes, s.bits, s.mode); })
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond)
          ->Iterations(5);
    }
}

const int registered = (Register(), 0);

}  // namespace
BENCHMARK_MAIN();
