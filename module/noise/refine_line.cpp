// One line of the wrap-around refinement: three edge values from the untouched
// line, spread, interior, then the edge values stored.
#include <cstddef>

#include "noise/refine.h"

namespace plugin {

namespace {

// Doubles a line of samples in place, up to a full count, treating it as a ring. Old sample k
// moves to position 2k, and the odd positions get midpoints made from four old samples. The step
// is the distance between neighbours, so the same code serves rows and columns. Lines need n ≥ 1,
// or the wrap would never end.
template <typename Sample>
Sample WrappedSample(const Sample* line, std::int32_t n, std::int32_t index, std::int32_t step) {
  while (index < 0) index += n;
  while (index >= n) index -= n;
  return line[std::ptrdiff_t(index) * step];
}

template <typename Sample>
void SpreadToEven(Sample* line, std::int32_t kept, std::int32_t step) {
  // Runs downwards because 2k lies above k: with kept = 4, sample 3 goes to 6, 2 to 4 and 1 to 2,
  // each read before its place is overwritten.
  for (std::int32_t k = kept - 1; k >= 1; --k) line[std::ptrdiff_t(2 * k) * step] = line[std::ptrdiff_t(k) * step];
}

template <typename Sample, typename Edge, typename Interior>
std::int32_t RefineLine(Sample* line, std::int32_t n, std::int32_t fullCount, std::int32_t step, Edge edge,
                        Interior fillInterior) {
  const std::int32_t m = 2 * n < fullCount ? 2 * n : fullCount;
  // Counts the even positions, rounding up: n = 5 and fullCount = 9 give m = 9, h = 5.
  const std::int32_t h = (m + 1) / 2;
  const auto s = [&](std::int32_t i) { return WrappedSample(line, n, i, step); };
  const Sample e1 = edge(s(-1), s(0), s(1), s(2));
  const Sample e2 = edge(s(h - 3), s(h - 2), s(h - 1), s(h));
  const Sample e3 = edge(s(h - 2), s(h - 1), s(h), s(h + 1));
  SpreadToEven(line, h, step);
  // The interior covers odd positions 3 to 2h − 5, so the first one appears at h = 4.
  if (h >= 4) fillInterior(line, h, step);
  if (m > 1) line[step] = e1;
  // For m = 2 the position 2h − 3 would be −1, and for m = 3 it is position 1, already stored.
  if (m > 3) {
    line[std::ptrdiff_t(2 * h - 3) * step] = e2;
    // An odd m ends on an even position, so e3 has no place.
    if (2 * h - 1 < m) line[std::ptrdiff_t(2 * h - 1) * step] = e3;
  }
  return m;
}

}  // namespace

std::uint8_t WrappedSample8(const std::uint8_t* line, std::int32_t n, std::int32_t index, std::int32_t step) {
  return WrappedSample(line, n, index, step);
}

float WrappedSampleFloat(const float* line, std::int32_t n, std::int32_t index, std::int32_t step) {
  return WrappedSample(line, n, index, step);
}

void SpreadToEven8(std::uint8_t* line, std::int32_t kept, std::int32_t step) { SpreadToEven(line, kept, step); }

void SpreadToEvenFloat(float* line, std::int32_t kept, std::int32_t step) { SpreadToEven(line, kept, step); }

void FillInterior8(std::uint8_t* line, std::int32_t kept, std::int32_t step) {
  // The products 3s and 19s of each tap are formed once and carried along.
  const auto at = [&](std::int32_t position) -> std::uint8_t& { return line[std::ptrdiff_t(position) * step]; };
  std::int32_t tBefore = 3 * at(0);
  std::int32_t aFirst = 19 * at(2), tFirst = 3 * at(2);
  std::int32_t aSecond = 19 * at(4), tSecond = 3 * at(4);
  for (std::int32_t k = 1; k <= kept - 3; ++k) {
    const std::int32_t after = at(2 * k + 4);
    const std::int32_t tAfter = 3 * after;
    // The weights −3, 19, 19, −3 sum to 32, and adding 15 rounds exact halves down. Taps 0, 100,
    // 200, 200 give 5115 >> 5 = 159; taps 0, 255, 255, 0 give 303, hence the clamp.
    const std::int32_t v = (aFirst + aSecond - tBefore - tAfter + 15) >> 5;
    at(2 * k + 1) = static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
    tBefore = tFirst;
    tFirst = tSecond;
    aFirst = aSecond;
    tSecond = tAfter;
    aSecond = 19 * after;
  }
}

void FillInteriorFloat(float* line, std::int32_t kept, std::int32_t step) {
  const auto at = [&](std::int32_t position) -> float& { return line[std::ptrdiff_t(position) * step]; };
  float tBefore = TripleFloat(at(0));
  // Only position 3 uses this first weighting; from k = 2 on, aFirst is the former aSecond, made
  // by WeightedFloat.
  float aFirst = WeightedFirstFloat(at(2));
  float tFirst = TripleFloat(at(2));
  float aSecond = WeightedFloat(at(4));
  float tSecond = TripleFloat(at(4));
  for (std::int32_t k = 1; k <= kept - 3; ++k) {
    const float after = at(2 * k + 4);
    const float tAfter = TripleFloat(after);
    at(2 * k + 1) = InteriorMidpointFloat(tBefore, aFirst, aSecond, tAfter);
    tBefore = tFirst;
    tFirst = tSecond;
    aFirst = aSecond;
    tSecond = tAfter;
    aSecond = WeightedFloat(after);
  }
}

std::int32_t RefineLine8(std::uint8_t* line, std::int32_t n, std::int32_t fullCount, std::int32_t step) {
  return RefineLine(line, n, fullCount, step, EdgeMidpoint8, FillInterior8);
}

std::int32_t RefineLineFloat(float* line, std::int32_t n, std::int32_t fullCount, std::int32_t step) {
  return RefineLine(line, n, fullCount, step, EdgeMidpointFloat, FillInteriorFloat);
}

}  // namespace plugin
