// The passes built for AVX-512 (F and BW, without FMA: nothing may fuse a
// multiply and an add). Only this file is compiled for AVX-512, and only its
// own functions.
#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "noise/generator.h"
#include "noise/level_shape.h"
#include "noise/refine.h"
#include "noise/scalar_ops.h"
#include "noise/strip_kernels.h"
// Everything included before this point keeps the baseline target.
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw")
#if !defined(__clang__)
// GCC 12's own AVX-512 headers start results from an undefined vector, which
// its flow analysis reports as maybe (or, once inlined, plainly) uninitialised.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include "noise/strip_passes.h"
#include "noise/vector_avx512.h"

namespace plugin {

const StripKernels& Avx512StripKernels() { return kStripKernels<Avx512Bytes, Avx512Floats>; }

#pragma GCC pop_options

}  // namespace plugin
