// The passes built for SSE2, which every 64-bit x86 processor runs.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "noise/generator.h"
#include "noise/level_shape.h"
#include "noise/refine.h"
#include "noise/scalar_ops.h"
#include "noise/strip_kernels.h"
#include "noise/strip_passes.h"
#include "noise/vector_sse2.h"

namespace plugin {

const StripKernels& Sse2StripKernels() { return kStripKernels<Sse2Bytes, Sse2Floats>; }

}  // namespace plugin
