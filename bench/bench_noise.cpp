// Noise synthesis speed: SynthesizeField8 and SynthesizeFieldFloat at 4096²
// and 8192² in both styles, with the best kernel and with SSE2 forced, against
// memset of the same buffer in the same run; and the reference model at the
// same sizes (one pass each: it is slow). Prints a summary of the ratios.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "host_abi/platform.h"
#include "noise/noise.h"
#include "noise_reference.h"

using namespace plugin;

namespace {

std::vector<std::uint8_t>& Field(std::size_t bytes) {
  static std::map<std::size_t, std::vector<std::uint8_t>> fields;
  auto& field = fields[bytes];
  if (field.size() != bytes) field.assign(bytes, 1);  // touched once, outside the timing
  return field;
}

const std::vector<std::uint8_t>& Table() {
  static const std::vector<std::uint8_t> table = ref::BuildRandomTable(1234, 8192 + 8192, 8192 + 8192);
  return table;
}

const char* StyleName(std::int64_t style) { return style == 0 ? "additive" : "centred"; }

void Memset(benchmark::State& state, std::size_t sampleBytes) {
  const auto size = static_cast<std::size_t>(state.range(0));
  auto& field = Field(size * size * sampleBytes);
  for (auto _ : state) {
    std::memset(field.data(), 0x5A, field.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(field.size()));
}

void Synthesize(benchmark::State& state, bool isFloat, bool forceSse2) {
  const auto size = static_cast<std::int32_t>(state.range(0));
  const auto style = static_cast<std::int32_t>(state.range(1));
  const NoiseKernel kernel = forceSse2 ? NoiseKernel::sse2 : BestNoiseKernel();
  const std::size_t sampleBytes = isFloat ? 4 : 1;
  auto& field = Field(std::size_t(size) * std::size_t(size) * sampleBytes);
  const std::int32_t stride = size * std::int32_t(sampleBytes);
  const NoiseCalls calls{nullptr, PlatformRand, nullptr};
  PlatformSrand(99);
  for (auto _ : state) {
    const std::int32_t result =
        isFloat ? SynthesizeFieldFloatUsing(kernel, reinterpret_cast<float*>(field.data()), size, size, stride,
                                            Table().data(), style, calls)
                : SynthesizeField8Using(kernel, field.data(), size, size, stride, Table().data(), style, calls);
    benchmark::DoNotOptimize(result);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(field.size()));
  state.SetLabel(std::string(StyleName(style)) + (forceSse2                     ? " sse2"
                                                  : kernel == NoiseKernel::avx2 ? " avx2"
                                                                                : " sse2"));
}

void Reference(benchmark::State& state, bool isFloat) {
  const auto size = static_cast<std::int32_t>(state.range(0));
  const auto style = static_cast<std::int32_t>(state.range(1));
  PlatformSrand(99);
  for (auto _ : state) {
    if (isFloat)
      benchmark::DoNotOptimize(ref::SynthesizeFieldFloat(size, size, style, Table()).samples.data());
    else
      benchmark::DoNotOptimize(ref::SynthesizeField8(size, size, style, Table()).samples.data());
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * size * size * (isFloat ? 4 : 1));
  state.SetLabel(StyleName(style));
}

void BM_Memset8(benchmark::State& state) { Memset(state, 1); }
void BM_MemsetFloat(benchmark::State& state) { Memset(state, 4); }
void BM_Synthesize8(benchmark::State& state) { Synthesize(state, false, false); }
void BM_SynthesizeFloat(benchmark::State& state) { Synthesize(state, true, false); }
void BM_Synthesize8Sse2(benchmark::State& state) { Synthesize(state, false, true); }
void BM_SynthesizeFloatSse2(benchmark::State& state) { Synthesize(state, true, true); }
void BM_Reference8(benchmark::State& state) { Reference(state, false); }
void BM_ReferenceFloat(benchmark::State& state) { Reference(state, true); }

void Sizes(benchmark::internal::Benchmark* b) {
  for (std::int64_t size : {4096, 8192}) b->Args({size, 0});
}
void SizesAndStyles(benchmark::internal::Benchmark* b) {
  for (std::int64_t size : {4096, 8192})
    for (std::int64_t style : {0, 1}) b->Args({size, style});
}

BENCHMARK(BM_Memset8)->Apply(Sizes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Synthesize8)->Apply(SizesAndStyles)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Synthesize8Sse2)->Apply(SizesAndStyles)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemsetFloat)->Apply(Sizes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SynthesizeFloat)->Apply(SizesAndStyles)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SynthesizeFloatSse2)->Apply(SizesAndStyles)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Reference8)->Apply(SizesAndStyles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ReferenceFloat)->Apply(SizesAndStyles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Keeps every run's time per byte for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  SummaryReporter() : ConsoleReporter(OO_None) {}
  std::map<std::string, double> secondsPerByte;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
      const auto bytes = run.counters.find("bytes_per_second");
      if (bytes != run.counters.end() && bytes->second.value > 0)
        secondsPerByte[run.benchmark_name()] = 1.0 / bytes->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

double Get(const SummaryReporter& r, const std::string& name) {
  auto it = r.secondsPerByte.find(name + "/real_time");
  if (it == r.secondsPerByte.end()) it = r.secondsPerByte.find(name + "/iterations:1/real_time");
  return it == r.secondsPerByte.end() ? 0 : it->second;
}

void PrintSummary(const SummaryReporter& r) {
  std::printf("\nSynthesis time as a multiple of memset of the same buffer (lower is better)\n");
  std::printf("%-8s %-6s %-9s %12s %12s %14s\n", "samples", "size", "style", "best kernel", "sse2 forced", "ref/best");
  for (const char* type : {"8", "Float"}) {
    for (int size : {4096, 8192}) {
      const double memsetTime = Get(r, std::string("BM_Memset") + type + "/" + std::to_string(size) + "/0");
      for (int style : {0, 1}) {
        const std::string args = "/" + std::to_string(size) + "/" + std::to_string(style);
        const double best = Get(r, std::string("BM_Synthesize") + type + args);
        const double sse2 = Get(r, std::string("BM_Synthesize") + type + "Sse2" + args);
        const double reference = Get(r, std::string("BM_Reference") + type + args);
        if (memsetTime <= 0 || best <= 0) continue;
        std::printf("%-8s %-6d %-9s %11.2fx %11.2fx %13.1fx\n", type, size, StyleName(style), best / memsetTime,
                    sse2 / memsetTime, reference / best);
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintSummary(reporter);
  benchmark::Shutdown();
  return 0;
}
