// Noise synthesis: turns a seed into the noise field, coarse to fine, in place
// in the caller's buffer.
#pragma once

#include <cstdint>

#include "host_abi/filter_globals.h"
#include "host_abi/host_record.h"

namespace plugin {

enum class NoiseStyle : std::int32_t { additive = 0, centred = 1 };

// Which vector instructions the refinement and level passes use. Every kind
// gives the same field to the bit; sse2 runs on every 64-bit x86 processor.
enum class NoiseKernel : std::int32_t { sse2 = 0, avx2 = 1 };

// The widest kind this processor runs (checked at run time).
NoiseKernel BestNoiseKernel();
bool NoiseKernelAvailable(NoiseKernel kernel);

// Fills the random table of the start in progress from the seed: locks the
// table's buffer, seeds the runtime generator once, draws randomTableSize bytes.
void BuildRandomTable(GlobalsHandle globals);

// Synthesises a complete field of rows × columns samples (each count at least
// 128). style: 0 additive, 1 centred. checkAbort may be null. Answers 0 when the
// field is complete, 1 when cancelled or refused.
std::int32_t SynthesizeField8(std::uint8_t* field, std::int32_t rows, std::int32_t columns, std::int32_t rowStride,
                              const std::uint8_t* randomTable, std::int32_t style, CheckAbortProc checkAbort);
std::int32_t SynthesizeFieldFloat(float* field, std::int32_t rows, std::int32_t columns, std::int32_t rowStride,
                                  const std::uint8_t* randomTable, std::int32_t style, CheckAbortProc checkAbort);

// The same with an explicit kind of vector instructions (which must be
// available); the two above use BestNoiseKernel().
std::int32_t SynthesizeField8Using(NoiseKernel kernel, std::uint8_t* field, std::int32_t rows, std::int32_t columns,
                                   std::int32_t rowStride, const std::uint8_t* randomTable, std::int32_t style,
                                   CheckAbortProc checkAbort);
std::int32_t SynthesizeFieldFloatUsing(NoiseKernel kernel, float* field, std::int32_t rows, std::int32_t columns,
                                       std::int32_t rowStride, const std::uint8_t* randomTable, std::int32_t style,
                                       CheckAbortProc checkAbort);

}  // namespace plugin
