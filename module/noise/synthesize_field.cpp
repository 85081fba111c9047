// Entry to synthesis: refuses sizes under 128 and unknown styles, stands in a
// poll that never stops for a missing one, and runs the style's driver.
#include "host_abi/platform.h"
#include "noise/generator.h"
#include "noise/noise.h"

namespace plugin {

namespace {

template <typename Sample, typename Additive, typename Centred>
std::int32_t Synthesize(NoiseKernel kernel, Sample* field, std::int32_t rows, std::int32_t columns,
                        std::int32_t rowStride, const std::uint8_t* randomTable, std::int32_t style,
                        CheckAbortProc checkAbort, Additive additive, Centred centred) {
  if (rows < 128 || columns < 128) {
    MessageBeep(0);
    return 1;
  }
  const CheckAbortProc poll = checkAbort != nullptr ? checkAbort : NeverAbort;
  switch (style) {
    case static_cast<std::int32_t>(NoiseStyle::additive):
      return additive(kernel, field, rows, columns, rowStride, randomTable, poll);
    case static_cast<std::int32_t>(NoiseStyle::centred):
      return centred(kernel, field, rows, columns, rowStride, randomTable, poll);
    default:
      return 1;
  }
}

}  // namespace

std::uint8_t NeverAbort() { return false; }

std::int32_t SynthesizeField8Using(NoiseKernel kernel, std::uint8_t* field, std::int32_t rows, std::int32_t columns,
                                   std::int32_t rowStride, const std::uint8_t* randomTable, std::int32_t style,
                                   CheckAbortProc checkAbort) {
  return Synthesize(kernel, field, rows, columns, rowStride, randomTable, style, checkAbort, SynthesizeAdditive8,
                    SynthesizeCentred8);
}

std::int32_t SynthesizeFieldFloatUsing(NoiseKernel kernel, float* field, std::int32_t rows, std::int32_t columns,
                                       std::int32_t rowStride, const std::uint8_t* randomTable, std::int32_t style,
                                       CheckAbortProc checkAbort) {
  return Synthesize(kernel, field, rows, columns, rowStride, randomTable, style, checkAbort, SynthesizeAdditiveFloat,
                    SynthesizeCentredFloat);
}

std::int32_t SynthesizeField8(std::uint8_t* field, std::int32_t rows, std::int32_t columns, std::int32_t rowStride,
                              const std::uint8_t* randomTable, std::int32_t style, CheckAbortProc checkAbort) {
  return SynthesizeField8Using(BestNoiseKernel(), field, rows, columns, rowStride, randomTable, style, checkAbort);
}

std::int32_t SynthesizeFieldFloat(float* field, std::int32_t rows, std::int32_t columns, std::int32_t rowStride,
                                  const std::uint8_t* randomTable, std::int32_t style, CheckAbortProc checkAbort) {
  return SynthesizeFieldFloatUsing(BestNoiseKernel(), field, rows, columns, rowStride, randomTable, style, checkAbort);
}

}  // namespace plugin
