// The passes built for SSE2, which every 64-bit x86 processor runs.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "generator.h"
#include "level_shape.h"
#include "refine.h"
#include "scalar_ops.h"
#include "strip_kernels.h"
#include "strip_passes.h"
#include "vector_sse2.h"

const StripKernels& Sse2StripKernels() { return kStripKernels<Sse2Bytes, Sse2Floats>; }
