// Whole runs through the module's entry points with the host library: the
// parts that need no test framework, shared with the fuzzing harnesses.
#pragma once

#include <cstring>
#include <random>
#include <vector>

#include "globals_view.h"
#include "host/host.h"
#include "host_abi/filter_globals.h"
#include "render_reference.h"

namespace render_test {

using host::Filter;

using host::kSeedKey;

// A document whose every byte (row padding included) is random, with samples
// on the depth's scale: 16-bit ones anywhere in 0..65535, floats in −0.5..1.5.
inline host::Document RandomDocument(std::int32_t width, std::int32_t height, std::int32_t planes, std::int32_t bits,
                                     std::int16_t mode, std::int32_t padding, std::uint32_t seed) {
  host::Document doc = host::MakeDocument(width, height, planes, bits, mode, padding);
  std::mt19937 rng(seed);
  for (auto& b : doc.samples) b = static_cast<std::uint8_t>(rng());
  if (bits == 32) {
    // 24 random bits on the range (std::uniform_real_distribution takes a
    // logarithm per sample, most of a fuzzing run's time).
    for (std::int32_t p = 0; p < planes; ++p)
      for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x) {
          const float v = -0.5f + 2.0f * float(rng() >> 8) * 0x1p-24f;
          std::memcpy(doc.Row(p, y) + 4 * std::size_t(x), &v, 4);
        }
  }
  return doc;
}

inline ref::RunSetup SetupFor(host::Host* host, Filter filter, std::uint32_t seed, bool alt) {
  const host::Settings& s = host::HostSettings(host);
  const host::Document& doc = host::HostDocument(host);
  ref::RunSetup setup;
  setup.filter = filter == Filter::plain ? ref::RunFilterKind::plain : ref::RunFilterKind::difference;
  setup.bitsPerSample = doc.bitsPerSample;
  setup.colorMode = doc.colorMode;
  setup.planes = doc.planes;
  setup.top = s.filterArea.top;
  setup.left = s.filterArea.left;
  setup.bottom = s.filterArea.bottom;
  setup.right = s.filterArea.right;
  std::memcpy(setup.background, s.background, 4);
  std::memcpy(setup.foreground, s.foreground, 4);
  setup.seed = seed;
  setup.style = alt ? 1 : 0;
  return setup;
}

// The document as a complete run with this seed and style leaves it.
inline std::vector<std::uint8_t> ExpectedDocument(const ref::RunSetup& setup, const host::Document& before) {
  std::vector<std::uint8_t> expected = before.samples;
  const ref::StartField field = ref::FieldForRun(setup);
  ref::ApplyRun(setup, field, ref::Raster{expected.data(), before.height, before.rowStride});
  return expected;
}

// The request fields of the host record, as the module last wrote them.
struct RequestBytes {
  std::uint8_t bytes[24];
  bool operator==(const RequestBytes&) const = default;
};
inline RequestBytes Request(host::Host* host) {
  RequestBytes r;
  std::memcpy(r.bytes, host::RecordBytes(host) + 64, sizeof r.bytes);
  return r;
}
inline bool RequestCleared(host::Host* host) { return Request(host) == RequestBytes{}; }

// The module's globals as they are now.
inline GlobalsNow ReadGlobalsNow(host::Host* host) { return ReadGlobalsBlock(host::GlobalsBlock(host)); }

}  // namespace render_test
