// The passes built for AVX2 (without FMA: nothing may fuse a multiply and an
// add). Only this file is compiled for AVX2, and only its own functions.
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
#pragma GCC target("avx2")
#include "noise/strip_passes.h"
#include "noise/vector_avx2.h"

namespace plugin {

const StripKernels& Avx2StripKernels() { return kStripKernels<Avx2Bytes, Avx2Floats>; }

#pragma GCC pop_options

}  // namespace plugin
