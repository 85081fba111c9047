// Timing on a shared machine: every iteration times a plain memory operation
// over the same bytes (memset, memcpy) and then the work, and keeps the ratio
// of the two; a case's figure is the median of its ratios, so a moment of load
// from elsewhere moves a few ratios, not the figure.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace bench {

// The thread's processor time in seconds: what the work itself took, whatever
// else the machine ran meanwhile.
inline double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Runs base() then work() in every iteration; the iteration time is work's
// (use with UseManualTime). Sets the counters ratio (the median of the
// elapsed times' ratios), cpu_ratio (the same with the thread's processor
// times, which a descheduled moment does not move) and base_ms.
template <typename Base, typename Work>
void PairedRatio(benchmark::State& state, Base base, Work work) {
  using Clock = std::chrono::steady_clock;
  std::vector<double> ratios, cpuRatios;
  double baseSeconds = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    const double cpuStart = ThreadSeconds();
    base();
    benchmark::ClobberMemory();
    const Clock::time_point middle = Clock::now();
    const double cpuMiddle = ThreadSeconds();
    work();
    benchmark::ClobberMemory();
    const Clock::time_point end = Clock::now();
    const double cpuEnd = ThreadSeconds();
    const double baseTime = std::chrono::duration<double>(middle - start).count();
    const double workTime = std::chrono::duration<double>(end - middle).count();
    state.SetIterationTime(workTime);
    baseSeconds += baseTime;
    ratios.push_back(workTime / baseTime);
    if (cpuMiddle > cpuStart) cpuRatios.push_back((cpuEnd - cpuMiddle) / (cpuMiddle - cpuStart));
  }
  if (ratios.empty()) return;
  state.counters["ratio"] = Median(ratios);
  if (!cpuRatios.empty()) state.counters["cpu_ratio"] = Median(cpuRatios);
  state.counters["base_ms"] = 1e3 * baseSeconds / double(ratios.size());
}

// Console output as usual, and each case's ratio kept by name for a summary.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(OO_None) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
      const auto ratio = run.counters.find("ratio");
      if (ratio != run.counters.end()) ratios_[run.run_name.function_name] = ratio->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // 0 when the case did not run.
  double Ratio(const std::string& name) const {
    const auto it = ratios_.find(name);
    return it == ratios_.end() ? 0 : it->second;
  }

 private:
  std::map<std::string, double> ratios_;
};

// A ratio cell of a summary table, "-" for a case that did not run.
inline std::string Cell(double ratio) {
  if (ratio <= 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.2fx", ratio);
  return text;
}

}  // namespace bench
