// Entry to synthesis: refuses sizes under 128 and unknown styles, stands in a
// poll that never stops for a missing one, and runs the style's driver.
#include "noise/generator.h"
#include "noise/noise.h"

namespace plugin {

namespace {

// Checks the size and style of a request and hands it to the matching driver, whose result is
// passed back. The byte and float entry points share this template: Sample is deduced from field,
// and each passes drivers for that sample type. A result of 0 means all levels were done; 1 stands
// for a refused size, an unknown style or a stop by the poll, so the value alone does not tell
// them apart.
template <typename Sample, typename Additive, typename Centred>
std::int32_t Synthesize(NoiseKernel kernel, Sample* field, std::int32_t rows, std::int32_t columns,
                        std::int32_t rowStride, const std::uint8_t* randomTable, std::int32_t style,
                        const NoiseCalls& calls, Additive additive, Centred centred) {
  // Both dimensions must reach 128: 127 by 4096 is refused, 128 by 128 goes on. Only this refusal
  // calls alert, and field is left unwritten.
  if (rows < 128 || columns < 128) {
    if (calls.alert != nullptr) calls.alert();
    return 1;
  }
  // The drivers call poll before levels without testing it for null, so the substitute has to be
  // in place here. calls.draw gets no such substitute and is passed on as it is.
  const AbortPoll poll = calls.checkAbort != nullptr ? calls.checkAbort : NeverAbort;
  switch (style) {
    case static_cast<std::int32_t>(NoiseStyle::additive):
      return additive(kernel, field, rows, columns, rowStride, randomTable, poll, calls.draw);
    case static_cast<std::int32_t>(NoiseStyle::centred):
      return centred(kernel, field, rows, columns, rowStride, randomTable, poll, calls.draw);
    // style is a plain integer and may hold a value outside the enum; it ends here with field
    // unwritten and no alert.
    default:
      return 1;
  }
}

}  // namespace

// false converts to 0, which the drivers' test poll() != 0 takes as leave to go on.
std::uint8_t NeverAbort() { return false; }

std::int32_t SynthesizeField8Using(NoiseKernel kernel, std::uint8_t* field, std::int32_t rows, std::int32_t columns,
                                   std::int32_t rowStride, const std::uint8_t* randomTable, std::int32_t style,
                                   const NoiseCalls& calls) {
  return Synthesize(kernel, field, rows, columns, rowStride, randomTable, style, calls, SynthesizeAdditive8,
                    SynthesizeCentred8);
}

std::int32_t SynthesizeFieldFloatUsing(NoiseKernel kernel, float* field, std::int32_t rows, std::int32_t columns,
                                       std::int32_t rowStride, const std::uint8_t* randomTable, std::int32_t style,
                                       const NoiseCalls& calls) {
  return Synthesize(kernel, field, rows, columns, rowStride, randomTable, style, calls, SynthesizeAdditiveFloat,
                    SynthesizeCentredFloat);
}

std::int32_t SynthesizeField8(std::uint8_t* field, std::int32_t rows, std::int32_t columns, std::int32_t rowStride,
                              const std::uint8_t* randomTable, std::int32_t style, const NoiseCalls& calls) {
  // The third argument is 1 for byte samples and 4 for floats, the sample size in bytes, so it
  // must change with the sample type.
  return SynthesizeField8Using(NoiseKernelFor(rows, columns, 1), field, rows, columns, rowStride, randomTable, style,
                               calls);
}

std::int32_t SynthesizeFieldFloat(float* field, std::int32_t rows, std::int32_t columns, std::int32_t rowStride,
                                  const std::uint8_t* randomTable, std::int32_t style, const NoiseCalls& calls) {
  return SynthesizeFieldFloatUsing(NoiseKernelFor(rows, columns, 4), field, rows, columns, rowStride, randomTable,
                                   style, calls);
}

}  // namespace plugin
