// The passes built for SSE2, which every 64-bit x86 processor runs (and
// WebAssembly engines with vector instructions, through their SSE2 forms).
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
#if defined(__SSE2__)
#include "noise/vector_sse2.h"
#else
#include "noise/vector_portable.h"
#endif

namespace plugin {

#if defined(__SSE2__)
const StripKernels& Sse2StripKernels() { return kStripKernels<Sse2Bytes, Sse2Floats>; }
#else
// A WebAssembly engine without vector instructions runs the same passes over
// lanes computed one at a time.
const StripKernels& Sse2StripKernels() { return kStripKernels<PortableBytes, PortableFloats>; }
#endif

}  // namespace plugin
