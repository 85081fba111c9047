// The passes built for AVX2 (without FMA: nothing may fuse a multiply and an
// add). Only this file is compiled for AVX2, and only its own functions.
#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "generator.h"
#include "level_shape.h"
#include "refine.h"
#include "scalar_ops.h"
#include "strip_kernels.h"
// Everything included before this point keeps the baseline target.
#pragma GCC push_options
#pragma GCC target("avx2")
#include "strip_passes.h"
#include "vector_avx2.h"

const StripKernels& Avx2StripKernels() { return kStripKernels<Avx2Bytes, Avx2Floats>; }

#pragma GCC pop_options
