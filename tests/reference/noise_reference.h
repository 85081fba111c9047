// A small, obvious model of the noise generator and of the wrap-around 2x
// refinement: one line at a time, scalar, in the order the generator is
// defined. The optimised module is checked against it bit for bit.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace ref {

// The midpoint kernel K(a, b, c, d) between b and c.
std::uint8_t Midpoint8(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d);
// Float, edge form: (a + d) × −0.09375 + (b + c) × 0.59375.
float EdgeMidpointFloat(float a, float b, float c, float d);
// Float, interior form for position 2k + 1 of a line of old samples s (k ≥ 1,
// k + 2 < s.size()): ((A(k) − T(k − 1)) + A(k + 1) − T(k + 2)) × 0.03125.
float InteriorMidpointFloat(const std::vector<float>& s, std::int32_t k);

// Refines one line of old samples to min(2n, fullCount) samples.
std::vector<std::uint8_t> RefineLine8(const std::vector<std::uint8_t>& line, std::int32_t fullCount);
std::vector<float> RefineLineFloat(const std::vector<float>& line, std::int32_t fullCount);

// A field as rows × columns samples, row after row, without padding.
template <typename Sample>
struct Field {
  std::int32_t rows = 0;
  std::int32_t columns = 0;
  std::vector<Sample> samples;
  Sample& At(std::int32_t r, std::int32_t c) { return samples[std::size_t(r) * std::size_t(columns) + std::size_t(c)]; }
  const Sample& At(std::int32_t r, std::int32_t c) const {
    return samples[std::size_t(r) * std::size_t(columns) + std::size_t(c)];
  }
};
using Field8 = Field<std::uint8_t>;
using FieldFloat = Field<float>;

// Refines the top-left currentRows × currentColumns grid of the field: every
// row, then every column; updates both counts.
void RefineField8(Field8& field, std::int32_t& currentRows, std::int32_t& currentColumns);
void RefineFieldFloat(FieldFloat& field, std::int32_t& currentRows, std::int32_t& currentColumns);

// What a random byte j adds at a level: additive style (0) levels 1..7,
// centred style (1) levels 0..7.
std::array<std::int16_t, 256> BuildOffsetTable(std::int32_t style, std::int32_t level);

// Seeds the runtime generator with the seed and draws filledSize bytes; the
// table is totalSize bytes long (at least filledSize), bytes past the filled
// part are 0.
std::vector<std::uint8_t> BuildRandomTable(std::uint32_t seed, std::int32_t filledSize, std::int32_t totalSize);

// Synthesises a whole field. The runtime generator must already be seeded
// and the table drawn from it: every run start is drawn with rand here. poll,
// when given, is asked before each level as the generator asks it; answering
// true stops synthesis, leaving the field part-done. style: 0 additive,
// 1 centred (other styles are refused by the module before any of this).
Field8 SynthesizeField8(std::int32_t rows, std::int32_t columns, std::int32_t style,
                        const std::vector<std::uint8_t>& table, const std::function<bool()>& poll = {});
FieldFloat SynthesizeFieldFloat(std::int32_t rows, std::int32_t columns, std::int32_t style,
                                const std::vector<std::uint8_t>& table, const std::function<bool()>& poll = {});

// Grid counts: the coarse count of a full count, and one refinement's new count.
std::int32_t CoarseCount(std::int32_t fullCount);
std::int32_t RefinedCount(std::int32_t count, std::int32_t fullCount);

}  // namespace ref
