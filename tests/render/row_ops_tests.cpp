// The row operations against a per-sample statement of what each one does,
// over counts that exercise the vector bodies and their scalar tails, strides
// wider than the rows, unaligned addresses and empty counts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "render/color_table.h"
#include "render/sample_scale.h"
#include "render/tile_writers.h"

using namespace plugin;

namespace {

// Fills the destination bytes between the end of a row's samples and the next row. The expected
// buffer holds the same fill, so a stray write of another value shows.
constexpr std::uint8_t kPad = 0xA7;

// The extras count samples, so strides stay whole multiples of the sample size: 3 extra 16-bit
// samples add 6 bytes. The misalignment counts bytes and may be odd.
struct Shape {
  std::int32_t rows;
  std::int32_t columns;
  std::int32_t sourceExtra;       // samples past each source row
  std::int32_t destinationExtra;  // samples past each destination row
  std::int32_t misalign;          // byte offset of both first samples
};

// Column counts sit at and beside multiples of 16, such as 15, 16, 17, 31, 33, 255 and 256, so
// that both full vectors and leftovers occur. The 256 by 256 shape has one-byte strides of 264 and
// 2048.
const Shape kShapes[] = {
    {1, 1, 0, 0, 0},    {3, 7, 1, 3, 1},      {4, 15, 0, 0, 0},       {2, 16, 4, 8, 0},
    {5, 17, 3, 5, 3},   {8, 31, 0, 2, 1},     {7, 33, 12, 4, 2},      {16, 64, 0, 0, 0},
    {9, 255, 1, 14, 1}, {12, 256, 0, 256, 0}, {256, 256, 8, 1792, 0}, {2, 300, 4, 4, 3},
};

// A byte buffer of rows × stride with random content, the first sample misaligned.
struct Plane {
  std::vector<std::uint8_t> bytes;
  // Points into bytes. Moving a Plane keeps it valid, but a copy would still point into the
  // original's buffer.
  std::uint8_t* first;
  std::int32_t stride;
};

Plane MakePlane(std::int32_t rows, std::int32_t stride, std::int32_t misalign, std::mt19937& rng) {
  Plane p;
  // The 16 spare bytes at the end keep a small overrun inside the buffer, where the comparison
  // finds it: 3 rows of stride 10 misaligned by 1 take 30 + 1 + 16 = 47 bytes.
  p.bytes.resize(std::size_t(rows) * std::size_t(stride) + std::size_t(misalign) + 16);
  for (auto& b : p.bytes) b = static_cast<std::uint8_t>(rng());
  p.first = p.bytes.data() + misalign;
  p.stride = stride;
  return p;
}

// Marks the bytes of each row beyond the samples, so that a write there shows.
void PadRows(Plane& p, std::int32_t rows, std::int32_t rowBytes) {
  for (std::int32_t r = 0; r < rows; ++r)
    std::memset(p.first + std::size_t(r) * std::size_t(p.stride) + rowBytes, kPad, std::size_t(p.stride - rowBytes));
}

// Copies the bytes because the misaligned shapes put samples at odd addresses, where reading
// through a wider pointer is undefined.
std::uint16_t Get16(const std::uint8_t* p) {
  std::uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
float GetFloat(const std::uint8_t* p) {
  float v;
  std::memcpy(&v, p, 4);
  return v;
}
void PutFloat(std::uint8_t* p, float v) { std::memcpy(p, &v, 4); }

// Pairs a row operation with a rule for a single sample. The test applies the rule to each sample
// of a copy and expects the operation to give the same bytes, so the rule must not call the
// operation it checks.
struct Operation {
  const char* name;
  std::int32_t sourceSample;       // bytes per source sample (0: no source)
  std::int32_t destinationSample;  // bytes per destination sample
  // Runs the operation under test.
  std::function<void(const std::uint8_t* s, std::uint8_t* d, std::int32_t rows, std::int32_t columns, std::int32_t ss,
                     std::int32_t ds, const std::uint8_t* table)>
      run;
  // Writes one expected destination sample from the source and old destination sample.
  std::function<void(const std::uint8_t* s, std::uint8_t* d, const std::uint8_t* table)> sample;
};

// The tests pick entries by index. A new entry also needs the upper end of the range in the
// suite's instantiation raised, or it is never run.
std::vector<Operation> Operations() {
  // Works in 32 bits, so the larger minus the smaller never wraps; the callers narrow the result.
  auto absDiff = [](std::int32_t a, std::int32_t b) { return a > b ? a - b : b - a; };
  return {
      {"CopyRows", 1, 1,
       [](auto s, auto d, auto rows, auto columns, auto ss, auto ds, auto) { CopyRows(s, d, rows, columns, ss, ds); },
       [](auto s, auto d, auto) { *d = *s; }},
      {"CopyRowsFloat", 4, 4,
       [](auto s, auto d, auto rows, auto columns, auto ss, auto ds, auto) {
         // CopyRows counts its columns in bytes, hence the factor 4. The strides are in bytes
         // already and pass unchanged.
         CopyRows(s, d, rows, 4 * columns, ss, ds);
       },
       [](auto s, auto d, auto) { std::memcpy(d, s, 4); }},
      {"MapRows8", 1, 1,
       [](auto s, auto d, auto rows, auto columns, auto ss, auto ds, auto t) {
         MapRows8(s, d, rows, columns, ss, ds, t);
       },
       [](auto s, auto d, auto t) { *d = t[*s]; }},
      {"DifferenceRows8", 1, 1,
       [](auto s, auto d, auto rows, auto columns, auto ss, auto ds, auto) {
         DifferenceRows8(s, d, rows, columns, ss, ds);
       },
       [absDiff](auto s, auto d, auto) { *d = std::uint8_t(absDiff(*s, *d)); }},
      {"MapDifferenceRows8", 1, 1,
       [](auto s, auto d, auto rows, auto columns, auto ss, auto ds, auto t) {
         MapDifferenceRows8(s, d, rows, columns, ss, ds, t);
       },
       [absDiff](auto s, auto d, auto t) { *d = std::uint8_t(absDiff(t[*s], *d)); }},
      {"WidenRows16", 1, 2,
       [](auto s, auto d, auto rows, auto columns, auto ss, auto ds, auto) {
         WidenRows16(s, d, rows, columns, ss, ds);
       },
       [](auto s, auto d, auto) {
         // States the rounding in full instead of calling Widen8To16, so that a fault there cannot
         // hide here. A source of 1 gives (32768 + 127) / 255 = 129.
         const std::uint16_t v = std::uint16_t((*s * 32768 + 127) / 255);
         std::memcpy(d, &v, 2);
       }},
      {"DifferenceRows16", 1, 2,
       [](auto s, auto d, auto rows, auto columns, auto ss, auto ds, auto) {
         DifferenceRows16(s, d, rows, columns, ss, ds);
       },
       [absDiff](auto s, auto d, auto) {
         // Reads the old destination sample before the copy below overwrites it, and takes the
         // difference after widening, on the 0..32768 scale.
         const std::uint16_t v = std::uint16_t(absDiff((*s * 32768 + 127) / 255, Get16(d)));
         std::memcpy(d, &v, 2);
       }},
      {"FillRows16", 0, 2,
       [](auto, auto d, auto rows, auto columns, auto, auto ds, auto) { FillRows16(d, 0xBEEF, rows, columns, ds); },
       [](auto, auto d, auto) {
         // The two bytes differ, so swapped bytes or a fill with one repeated byte would show.
         const std::uint16_t v = 0xBEEF;
         std::memcpy(d, &v, 2);
       }},
      {"FillRowsFloat", 0, 4,
       [](auto, auto d, auto rows, auto columns, auto, auto ds, auto) { FillRowsFloat(d, -3.75f, rows, columns, ds); },
       [](auto, auto d, auto) { PutFloat(d, -3.75f); }},
      {"DifferenceRowsFloat", 4, 4,
       [](auto s, auto d, auto rows, auto columns, auto ss, auto ds, auto) {
         // Unlike CopyRows, this takes its columns in samples; the strides are still in bytes.
         DifferenceRowsFloat(s, d, rows, columns, ss, ds);
       },
       [](auto s, auto d, auto) { PutFloat(d, std::fabs(GetFloat(d) - GetFloat(s))); }},
  };
}

// Random floats of both signs, with values outside 0..1.
void FillFloats(Plane& p, std::int32_t rows, std::int32_t columns, std::mt19937& rng) {
  // Values below 0 and above 1 reveal an operation that clamps.
  std::uniform_real_distribution<float> value(-0.75f, 1.75f);
  for (std::int32_t r = 0; r < rows; ++r)
    for (std::int32_t c = 0; c < columns; ++c)
      PutFloat(p.first + std::size_t(r) * std::size_t(p.stride) + 4 * std::size_t(c), value(rng));
}

class RowOperationTest : public ::testing::TestWithParam<std::size_t> {};

// Builds the expected buffer one sample at a time, runs the operation on the real one and compares
// them whole, so the samples, row padding, leading misaligned bytes and spare tail must all match.
TEST_P(RowOperationTest, WritesExactlyTheSamplesOfEachRow) {
  const Operation op = Operations()[GetParam()];
  // Each operation has a fixed seed of its own, so a failure repeats the same way when that
  // operation is run alone.
  std::mt19937 rng(7 + std::uint32_t(GetParam()));
  std::uint8_t table[256];
  for (auto& t : table) t = static_cast<std::uint8_t>(rng());
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE(::testing::Message() << op.name << " " << shape.rows << "x" << shape.columns);
    // The fills have a source sample size of 0. Counting it as 1 still gives them a source plane
    // of valid size, which they ignore.
    const std::int32_t sourceBytes = std::max(op.sourceSample, 1) * shape.columns;
    const std::int32_t destinationBytes = op.destinationSample * shape.columns;
    Plane source =
        MakePlane(shape.rows, sourceBytes + shape.sourceExtra * std::max(op.sourceSample, 1), shape.misalign, rng);
    Plane destination =
        MakePlane(shape.rows, destinationBytes + shape.destinationExtra * op.destinationSample, shape.misalign, rng);
    // Random bytes could form NaNs, whose bits are no dependable thing to compare after
    // arithmetic, so float samples are overwritten with ordinary numbers.
    if (op.sourceSample == 4) FillFloats(source, shape.rows, shape.columns, rng);
    if (op.destinationSample == 4) FillFloats(destination, shape.rows, shape.columns, rng);
    PadRows(destination, shape.rows, destinationBytes);
    // Copied after the floats and the padding are in place and before the operation runs, since
    // the difference rules need the old destination samples.
    std::vector<std::uint8_t> expected = destination.bytes;
    std::uint8_t* expectedFirst = expected.data() + shape.misalign;
    for (std::int32_t r = 0; r < shape.rows; ++r)
      for (std::int32_t c = 0; c < shape.columns; ++c)
        op.sample(source.first + std::size_t(r) * std::size_t(source.stride) +
                      std::size_t(c) * std::size_t(std::max(op.sourceSample, 1)),
                  expectedFirst + std::size_t(r) * std::size_t(destination.stride) +
                      std::size_t(c) * std::size_t(op.destinationSample),
                  table);
    op.run(source.first, destination.first, shape.rows, shape.columns, source.stride, destination.stride, table);
    EXPECT_EQ(destination.bytes, expected);
  }
}

TEST_P(RowOperationTest, CountsOfZeroOrLessWriteNothing) {
  const Operation op = Operations()[GetParam()];
  std::mt19937 rng(3);
  std::uint8_t table[256] = {};
  // Each pair spoils one count and leaves the other at 8, so a loop that tests only one of them
  // would write something. Eight samples of up to 4 bytes fit the 64-byte stride.
  for (auto [rows, columns] : {std::pair{0, 8}, std::pair{8, 0}, std::pair{-1, 8}, std::pair{8, -5}}) {
    Plane source = MakePlane(8, 64, 0, rng);
    Plane destination = MakePlane(8, 64, 0, rng);
    const std::vector<std::uint8_t> before = destination.bytes;
    op.run(source.first, destination.first, rows, columns, source.stride, destination.stride, table);
    EXPECT_EQ(destination.bytes, before) << op.name << " " << rows << "x" << columns;
  }
}

// The end of the range is exclusive, so 10 covers indices 0 to 9 and has to equal the length of
// the list. The entry names become test names and must be unique, made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(AllOperations, RowOperationTest, ::testing::Range<std::size_t>(0, 10),
                         [](const auto& info) { return std::string(Operations()[info.param].name); });

// The computed blend agrees with the table lookup for every noise value and
// a spread of colour pairs, both filters, over vector bodies and tails.
TEST(BlendRows8, MatchesTheColourTableLookup) {
  // Both ends and the middle of the scale, then 3, 14, 25 and so on up to 245: 30 levels, or 900
  // colour pairs.
  std::vector<std::int32_t> levels = {0, 1, 2, 127, 128, 254, 255};
  for (std::int32_t v = 3; v < 255; v += 11) levels.push_back(v);
  std::uint8_t source[2 * 257];
  // As 37 is odd, the first 256 entries hold each byte value exactly once, so the first row alone
  // tries every noise value.
  for (std::int32_t i = 0; i < 2 * 257; ++i) source[i] = std::uint8_t(i * 37 + i / 256);
  std::mt19937 rng(17);
  for (std::int32_t b : levels)
    for (std::int32_t f : levels) {
      std::uint8_t table[256];
      for (std::int32_t a = 0; a < 256; ++a) table[a] = ColorTableEntry(a, b, f);
      ASSERT_TRUE(IsBlendTable(table));
      std::uint8_t old[2 * 260];
      for (auto& o : old) o = std::uint8_t(rng());
      // All four buffers start from the same old bytes, because the difference forms depend on
      // them. The 257 columns leave a tail after the vectors, and the stride of 260 leaves 3
      // padding bytes that are compared too.
      std::uint8_t mapped[2 * 260], blended[2 * 260], mappedDiff[2 * 260], blendedDiff[2 * 260];
      std::memcpy(mapped, old, sizeof old);
      std::memcpy(blended, old, sizeof old);
      std::memcpy(mappedDiff, old, sizeof old);
      std::memcpy(blendedDiff, old, sizeof old);
      MapRows8(source, mapped, 2, 257, 257, 260, table);
      BlendRows8(source, blended, 2, 257, 257, 260, std::uint8_t(b), std::uint8_t(f));
      MapDifferenceRows8(source, mappedDiff, 2, 257, 257, 260, table);
      DifferenceBlendRows8(source, blendedDiff, 2, 257, 257, 260, std::uint8_t(b), std::uint8_t(f));
      ASSERT_EQ(std::memcmp(mapped, blended, sizeof old), 0) << b << " " << f;
      ASSERT_EQ(std::memcmp(mappedDiff, blendedDiff, sizeof old), 0) << b << " " << f;
    }
}

TEST(IsBlendTable, OnlyTablesThatAreTheBlendOfTheirEnds) {
  std::uint8_t table[256];
  for (std::int32_t a = 0; a < 256; ++a) table[a] = ColorTableEntry(a, 10, 20);
  EXPECT_TRUE(IsBlendTable(table));
  // The true entry is (2560 + 1270 + 127) / 255 = 15. Being off by one in the middle must be
  // enough to fail, though both ends still fit.
  table[128] = 16;
  EXPECT_FALSE(IsBlendTable(table));
  // Wrapped to a byte, the squares start at 0 and end at 1, but entry 2 is 4, which no blend of
  // those ends can give.
  for (std::int32_t a = 0; a < 256; ++a) table[a] = std::uint8_t(a * a);
  EXPECT_FALSE(IsBlendTable(table));
}

TEST(Widen8To16, MatchesTheRoundedScaleForEveryValue) {
  for (std::int32_t v = 0; v < 256; ++v) {
    const double exact = v * 32768.0 / 255.0;
    // A tie cannot occur: a fraction of one half would need 65536 × v to equal an odd number.
    // Rounding is therefore unambiguous for each v.
    EXPECT_EQ(Widen8To16(v), std::uint16_t(std::floor(exact + 0.5))) << v;
  }
  // The vector and scalar paths agree on all 256 values.
  std::uint8_t source[256];
  for (std::int32_t v = 0; v < 256; ++v) source[v] = std::uint8_t(v);
  std::uint8_t wide[512];
  WidenRows16(source, wide, 1, 256, 256, 512);
  for (std::int32_t v = 0; v < 256; ++v) EXPECT_EQ(Get16(wide + 2 * v), Widen8To16(v)) << v;
}

// 127 widens to 16320 and 128 to 16448, so no 8-bit noise value lands on the neutral one; a
// neutral plane needs a fill of its own.
TEST(Widen8To16, NeutralLiesBetweenTheWidenedMiddleValues) {
  EXPECT_LT(Widen8To16(127), kNeutral16);
  EXPECT_GT(Widen8To16(128), kNeutral16);
}

TEST(DifferenceRows16, EdgeValues) {
  // noise 255 on 0 gives 32768; on 32768 gives 0; noise 0 leaves the sample.
  const std::uint8_t noise[3] = {255, 255, 0};
  // The strides passed below are bytes: 3 for the noise and 6 for three 16-bit samples.
  std::uint16_t samples[3] = {0, 32768, 12345};
  DifferenceRows16(noise, reinterpret_cast<std::uint8_t*>(samples), 1, 3, 3, 6);
  EXPECT_EQ(samples[0], 32768);
  EXPECT_EQ(samples[1], 0);
  EXPECT_EQ(samples[2], 12345);
}

TEST(DifferenceRowsFloat, ValuesOutsideTheNominalRange) {
  // These numbers are exact in binary, so the results can be compared for equality. Clamping the
  // noise to 0..1 first would give 0.75 and 0.5 instead of 1 and 0.75.
  const float noise[2] = {1.25f, -0.25f};
  float samples[2] = {0.25f, 0.5f};
  DifferenceRowsFloat(reinterpret_cast<const std::uint8_t*>(noise), reinterpret_cast<std::uint8_t*>(samples), 1, 2, 8,
                      8);
  EXPECT_EQ(samples[0], 1.0f);
  EXPECT_EQ(samples[1], 0.75f);
}

TEST(FillRowsFloat, WritesTheNeutralBitPattern) {
  std::uint32_t samples[5] = {};
  FillRowsFloat(reinterpret_cast<std::uint8_t*>(samples), kNeutralFloat, 1, 5, 20);
  // 0x3F000000 is 0.5 as an IEEE single; comparing bits checks the stored pattern itself.
  for (std::uint32_t bits : samples) EXPECT_EQ(bits, 0x3F000000u);
}

TEST(RowSteps, DestinationStridesStepByWholeSamples) {
  // A 16-bit destination stride of 7 bytes steps 3 samples (6 bytes) per row.
  const std::uint8_t noise[4] = {255, 255, 255, 255};
  std::vector<std::uint8_t> destination(16, 0);
  FillRows16(destination.data(), 0x0101, 2, 1, 7);
  // The second row lands on bytes 6 and 7. Stepping by the full 7 bytes would have written 7 and 8
  // instead.
  EXPECT_EQ(destination[6], 1);
  EXPECT_EQ(destination[7], 1);
  EXPECT_EQ(destination[8], 0);
  std::vector<std::uint8_t> wide(32, 0);
  WidenRows16(noise, wide.data(), 2, 1, 2, 9);  // steps 4 samples, 8 bytes
  // The source stride of 2 makes the second row read noise[2], also 255, which widens to 32768.
  EXPECT_EQ(Get16(wide.data() + 8), 32768);
  // Byte 10 would hold the high byte of the sample if the second row had started at byte 9.
  EXPECT_EQ(wide[9 + 1], 0);
}

}  // namespace
