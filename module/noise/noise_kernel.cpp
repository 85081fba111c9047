// Run-time choice of the vector instructions, asked at every call (the
// module keeps no state of its own for it).
#include "noise/noise.h"

namespace plugin {

NoiseKernel BestNoiseKernel() {
  return NoiseKernelAvailable(NoiseKernel::avx2) ? NoiseKernel::avx2 : NoiseKernel::sse2;
}

bool NoiseKernelAvailable(NoiseKernel kernel) {
  switch (kernel) {
    case NoiseKernel::sse2:
      return true;
    case NoiseKernel::avx2:
#if defined(ORVEL_NOISE_WITHOUT_AVX2)
      return false;  // the benchmarks' module that stands for a processor without AVX2
#endif
      // The explicit initialisation makes the check valid even before the
      // runtime's constructors have run. It answers false unless the system
      // also saves the wide registers.
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx2") != 0;
  }
  return false;
}

}  // namespace plugin
