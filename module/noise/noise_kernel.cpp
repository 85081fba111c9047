// Run-time choice of the vector instructions. The processor's features are
// read afresh at every call; nothing is cached.
#include "noise.h"

NoiseKernel BestNoiseKernel() {
  return NoiseKernelAvailable(NoiseKernel::avx2) ? NoiseKernel::avx2 : NoiseKernel::sse2;
}

bool NoiseKernelAvailable(NoiseKernel kernel) {
  switch (kernel) {
    case NoiseKernel::sse2:
      return true;
    case NoiseKernel::avx2:
      // Also right before the runtime's own initialisation has run (as in a
      // library just loaded). Answers false unless the system saves the
      // vector registers too.
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx2") != 0;
  }
  return false;
}
