// Noise synthesis speed: SynthesizeField8 and SynthesizeFieldFloat in both
// styles, with AVX2 and with SSE2, each iteration timed beside a memset of the
// same buffer (the ratio's median is the figure); and the reference model at
// 4096 and 8192 (one pass each: it is slow). Prints a summary of the ratios.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "host_abi/platform.h"
#include "noise/noise.h"
#include "noise_reference.h"
#include "paired_ratio.h"

using namespace plugin;

namespace {

// The float field at 8192 is the largest buffer here: 8192 * 8192 * 4 bytes, or 256 MiB.
constexpr std::int32_t kSizes[] = {128, 256, 512, 1024, 2048, 4096, 8192};
constexpr std::int32_t kReferenceSizes[] = {4096, 8192};

// One buffer per byte count, kept until the process ends. Cases of equal byte count share it: an
// 8-bit field of 256 and a float field of 128 both take 65536 bytes. Adding an entry to a std::map
// does not move the others, so a reference handed out earlier stays valid.
std::vector<std::uint8_t>& Field(std::size_t bytes) {
  static std::map<std::size_t, std::vector<std::uint8_t>> fields;
  auto& field = fields[bytes];
  if (field.size() != bytes) field.assign(bytes, 1);  // touched once, outside the timing
  return field;
}

// One table from fixed arguments serves every case, so the kernels and the reference model work
// from the same input.
const std::vector<std::uint8_t>& Table() {
  static const std::vector<std::uint8_t> table = ref::BuildRandomTable(1234, 8192 + 8192, 8192 + 8192);
  return table;
}

const char* StyleName(std::int32_t style) { return style == 0 ? "additive" : "centred"; }
const char* TypeName(bool isFloat) { return isFloat ? "float" : "8"; }
// This order is also the order of the summary's columns: PrintSummary prints the headings and
// fills its ratios by walking this array.
constexpr NoiseKernel kKernels[] = {NoiseKernel::avx512, NoiseKernel::avx2, NoiseKernel::sse2};
const char* KernelName(NoiseKernel kernel) {
  return kernel == NoiseKernel::avx512 ? "avx512" : (kernel == NoiseKernel::avx2 ? "avx2" : "sse2");
}

// The name is the key between Register and PrintSummary, so both must build it here. For example,
// float samples at 4096 in style 1 with AVX2 give "Synthesize/float/4096/centred/avx2".
std::string CaseName(bool isFloat, std::int32_t size, std::int32_t style, NoiseKernel kernel) {
  return std::string("Synthesize/") + TypeName(isFloat) + "/" + std::to_string(size) + "/" + StyleName(style) + "/" +
         KernelName(kernel);
}
std::string ReferenceName(bool isFloat, std::int32_t size, std::int32_t style) {
  return std::string("Reference/") + TypeName(isFloat) + "/" + std::to_string(size) + "/" + StyleName(style);
}

void Synthesize(benchmark::State& state, bool isFloat, std::int32_t size, std::int32_t style, NoiseKernel kernel) {
  const std::size_t sampleBytes = isFloat ? 4 : 1;
  auto& field = Field(std::size_t(size) * std::size_t(size) * sampleBytes);
  // The stride is in bytes and the rows have no padding: a float row of 4096 samples takes 16384.
  const std::int32_t stride = size * std::int32_t(sampleBytes);
  const NoiseCalls calls{nullptr, PlatformRand, nullptr};
  // Seeded once per case and not per iteration, so a case starts from the same state whichever
  // cases ran before it.
  PlatformSrand(99);
  // The memset writes the very buffer the synthesis then fills, so both times of a ratio cover the
  // same bytes and the same memory.
  bench::PairedRatio(
      state, [&] { std::memset(field.data(), 0x5A, field.size()); },
      [&] {
        const std::int32_t result =
            isFloat ? SynthesizeFieldFloatUsing(kernel, reinterpret_cast<float*>(field.data()), size, size, stride,
                                                Table().data(), style, calls)
                    : SynthesizeField8Using(kernel, field.data(), size, size, stride, Table().data(), style, calls);
        benchmark::DoNotOptimize(result);
      });
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(field.size()));
}

// The reference model returns its samples in an object of its own, so its time includes creating
// that result. The shared field serves only the memset beside it.
void Reference(benchmark::State& state, bool isFloat, std::int32_t size, std::int32_t style) {
  auto& field = Field(std::size_t(size) * std::size_t(size) * (isFloat ? 4 : 1));
  PlatformSrand(99);
  bench::PairedRatio(
      state, [&] { std::memset(field.data(), 0x5A, field.size()); },
      [&] {
        // The returned object is a temporary that lives to the end of the full expression, so the
        // pointer is still valid when DoNotOptimize takes it.
        if (isFloat)
          benchmark::DoNotOptimize(ref::SynthesizeFieldFloat(size, size, style, Table()).samples.data());
        else
          benchmark::DoNotOptimize(ref::SynthesizeField8(size, size, style, Table()).samples.data());
      });
}

void Register() {
  for (bool isFloat : {false, true})
    for (std::int32_t size : kSizes)
      for (std::int32_t style : {0, 1})
        for (NoiseKernel kernel : kKernels) {
          // A kernel the processor lacks gets no case. Its ratio is then looked up as 0 and the
          // summary shows "-".
          if (!NoiseKernelAvailable(kernel)) continue;
          // The lambda runs long after these loops have ended, so it captures their variables by
          // value. Manual time is needed because PairedRatio reports the work's time alone,
          // without the memset.
          benchmark::RegisterBenchmark(
              CaseName(isFloat, size, style, kernel).c_str(),
              [=](benchmark::State& state) { Synthesize(state, isFloat, size, style, kernel); })
              ->UseManualTime()
              ->Unit(benchmark::kMillisecond);
        }
  // With a single iteration the median is that one ratio.
  for (bool isFloat : {false, true})
    for (std::int32_t size : kReferenceSizes)
      for (std::int32_t style : {0, 1})
        benchmark::RegisterBenchmark(ReferenceName(isFloat, size, style).c_str(),
                                     [=](benchmark::State& state) { Reference(state, isFloat, size, style); })
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
}

void PrintSummary(const bench::RatioReporter& r) {
  std::printf("\nSynthesis time as a multiple of memset of the same buffer, median of one run (lower is better)\n");
  std::printf("%-7s %-6s %-9s", "samples", "size", "style");
  for (NoiseKernel kernel : kKernels) std::printf(" %9s", KernelName(kernel));
  std::printf(" %10s\n", "reference");
  for (bool isFloat : {false, true})
    for (std::int32_t size : kSizes)
      for (std::int32_t style : {0, 1}) {
        double ratios[std::size(kKernels)];
        bool any = false;
        for (std::size_t i = 0; i < std::size(kKernels); ++i) {
          ratios[i] = r.Ratio(CaseName(isFloat, size, style, kKernels[i]));
          any = any || ratios[i] > 0;
        }
        const double reference = r.Ratio(ReferenceName(isFloat, size, style));
        // A filter on the command line can leave a whole row without results; such a row is
        // dropped. Below 4096 no reference case exists, so that column shows "-".
        if (!any && reference <= 0) continue;
        std::printf("%-7s %-6d %-9s", TypeName(isFloat), size, StyleName(style));
        for (double ratio : ratios) std::printf(" %9s", bench::Cell(ratio).c_str());
        std::printf(" %10s\n", bench::Cell(reference).c_str());
      }
}

}  // namespace

int main(int argc, char** argv) {
  // Initialize takes the library's own flags out of the arguments first. The cases must be
  // registered before the run, and the reporter holds ratios only after it.
  benchmark::Initialize(&argc, argv);
  Register();
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintSummary(reporter);
  benchmark::Shutdown();
  return 0;
}
