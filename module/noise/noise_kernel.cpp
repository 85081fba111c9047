// Run-time choice of the vector instructions, asked at every call (the
// module keeps no state of its own for it).
#include "noise/generator.h"
#include "noise/noise.h"

namespace plugin {

NoiseKernel BestNoiseKernel() {
  if (NoiseKernelAvailable(NoiseKernel::avx512)) return NoiseKernel::avx512;
  return NoiseKernelAvailable(NoiseKernel::avx2) ? NoiseKernel::avx2 : NoiseKernel::sse2;
}

NoiseKernel NoiseKernelFor(std::int32_t rows, std::int32_t columns, std::int32_t sampleBytes) {
  const NoiseKernel best = BestNoiseKernel();
  if (best == NoiseKernel::avx512 && !FusesLastPasses(rows, columns, std::size_t(sampleBytes)))
    return NoiseKernel::avx2;
  return best;
}

bool NoiseKernelAvailable(NoiseKernel kernel) {
#if defined(ORVEL_NOISE_WITHOUT_AVX2) || !(defined(__x86_64__) || defined(__i386__))
  // The benchmarks' module that stands for a processor without AVX2, and the
  // WebAssembly build, whose baseline passes are the SSE2 ones (or their
  // portable form where the engine lacks vectors).
  return kernel == NoiseKernel::sse2;
#else
  // The explicit initialisation makes the checks valid even before the
  // runtime's constructors have run. They answer false unless the system
  // also saves the wide registers.
  switch (kernel) {
    case NoiseKernel::sse2:
      return true;
    case NoiseKernel::avx2:
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx2") != 0;
    case NoiseKernel::avx512:
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0;
  }
  return false;
#endif
}

}  // namespace plugin
