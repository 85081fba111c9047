// Noise synthesis: turns the random table into the noise field, coarse to
// fine, in place in the caller's buffer. A library of its own: it knows
// nothing of the host, and what it needs of its caller comes in as parameters.
#pragma once

#include <cstdint>

namespace plugin {

enum class NoiseStyle : std::int32_t { additive = 0, centred = 1 };

// Which vector instructions the refinement and level passes use. Every kind
// gives the same field to the bit; sse2 runs on every 64-bit x86 processor.
enum class NoiseKernel : std::int32_t { sse2 = 0, avx2 = 1, avx512 = 2 };

// The widest kind this processor runs (checked at run time).
NoiseKernel BestNoiseKernel();
bool NoiseKernelAvailable(NoiseKernel kernel);
// The kind the entries use for a field of rows × columns samples: AVX-512
// only for fields large enough to gain from it (its vectors are too wide for
// the short rows of small grids), else the widest of the others.
NoiseKernel NoiseKernelFor(std::int32_t rows, std::int32_t columns, std::int32_t sampleBytes);

// Asked before each level; an answer other than 0 stops the synthesis. Only
// the low 8 bits of the answer count.
using AbortPoll = std::uint8_t (*)();
// The caller's generator, seeded by the caller: the synthesis's draws carry on
// the sequence that drew the random table.
using RandomDraw = int (*)();
// Sounded when a field is refused.
using AlertSound = void (*)();

// What a synthesis asks of its caller. checkAbort and alert may be null (never
// stop; no sound); draw may not.
struct NoiseCalls {
  AbortPoll checkAbort;
  RandomDraw draw;
  AlertSound alert;
};

// Synthesises a complete field of rows × columns samples (each count at least
// 128; a smaller one is refused with the alert). style: 0 additive, 1 centred.
// Answers 0 when the field is complete, 1 when cancelled or refused.
std::int32_t SynthesizeField8(std::uint8_t* field, std::int32_t rows, std::int32_t columns, std::int32_t rowStride,
                              const std::uint8_t* randomTable, std::int32_t style, const NoiseCalls& calls);
std::int32_t SynthesizeFieldFloat(float* field, std::int32_t rows, std::int32_t columns, std::int32_t rowStride,
                                  const std::uint8_t* randomTable, std::int32_t style, const NoiseCalls& calls);

// The same with an explicit kind of vector instructions (which must be
// available); the two above use BestNoiseKernel().
std::int32_t SynthesizeField8Using(NoiseKernel kernel, std::uint8_t* field, std::int32_t rows, std::int32_t columns,
                                   std::int32_t rowStride, const std::uint8_t* randomTable, std::int32_t style,
                                   const NoiseCalls& calls);
std::int32_t SynthesizeFieldFloatUsing(NoiseKernel kernel, float* field, std::int32_t rows, std::int32_t columns,
                                       std::int32_t rowStride, const std::uint8_t* randomTable, std::int32_t style,
                                       const NoiseCalls& calls);

}  // namespace plugin
