// Whole syntheses: the module against the reference model over many sizes,
// seeds, styles and sample types with each kind of vector instructions; the
// refusals, the poll and cancellation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "host_abi/platform.h"
#include "noise/generator.h"
#include "noise/noise.h"
#include "noise_reference.h"
#include "noise_test_support.h"

using namespace plugin;

namespace {

using noise_test::Buffer;

struct SizeCase {
  std::int32_t rows, columns;
  std::int32_t filterWidth;  // the table holds filterWidth + 8192 drawn bytes
  std::vector<std::uint32_t> seeds;
};

const SizeCase kSizeCases[] = {
    {128, 128, 128, {1, 2, 3}},     {129, 129, 129, {4, 5, 6}},
    {255, 255, 255, {7, 8}},        {256, 256, 256, {9, 10}},
    {257, 257, 257, {11, 12}},      {1000, 1000, 1000, {13}},
    {1023, 1023, 1023, {14}},       {128, 1023, 1023, {15}},
    {1000, 129, 129, {16}},         {1500, 700, 700, {17}},
    {640, 2100, 2100, {18}},        {300, 128, 40, {19}},  // a narrow area: reads pass the filled part
    {150, 200, 200, {0xFFFFFFFFu}},
};

template <typename Sample>
std::int32_t SynthesizeAt(NoiseKernel kernel, Sample* field, std::int32_t rows, std::int32_t columns,
                          std::int32_t rowStride, const std::vector<std::uint8_t>& table, std::int32_t style,
                          AbortPoll poll) {
  if constexpr (sizeof(Sample) == 1)
    return SynthesizeField8Using(kernel, field, rows, columns, rowStride, table.data(), style, noise_test::Calls(poll));
  else
    return SynthesizeFieldFloatUsing(kernel, field, rows, columns, rowStride, table.data(), style,
                                     noise_test::Calls(poll));
}
template <typename Sample>
std::int32_t Synthesize(NoiseKernel kernel, Buffer<Sample>& b, const std::vector<std::uint8_t>& table,
                        std::int32_t style, AbortPoll poll) {
  return SynthesizeAt(kernel, b.Data(), b.rows, b.columns, b.rowStride, table, style, poll);
}

template <typename Sample>
ref::Field<Sample> Reference(std::int32_t rows, std::int32_t columns, std::int32_t style,
                             const std::vector<std::uint8_t>& table, const std::function<bool()>& poll = {}) {
  if constexpr (sizeof(Sample) == 1)
    return ref::SynthesizeField8(rows, columns, style, table, poll);
  else
    return ref::SynthesizeFieldFloat(rows, columns, style, table, poll);
}

template <typename Sample>
void CheckSizes() {
  for (const SizeCase& size : kSizeCases)
    for (std::uint32_t seed : size.seeds)
      for (std::int32_t style = 0; style <= 1; ++style) {
        const auto table = noise_test::DrawTable(seed, size.filterWidth, size.columns);
        const ref::Field<Sample> expected = Reference<Sample>(size.rows, size.columns, style, table);
        const int nextAfterReference = PlatformRand();
        for (NoiseKernel kernel : noise_test::Kernels()) {
          SCOPED_TRACE(std::string(noise_test::KernelName(kernel)) + " " + std::to_string(size.rows) + "x" +
                       std::to_string(size.columns) + " seed " + std::to_string(seed) + " style " +
                       std::to_string(style));
          Buffer<Sample> b(size.rows, size.columns);
          noise_test::DrawTable(seed, size.filterWidth, size.columns);
          ASSERT_EQ(Synthesize(kernel, b, table, style, nullptr), 0);
          EXPECT_EQ(PlatformRand(), nextAfterReference) << "the same draws";
          ASSERT_EQ(noise_test::FirstDifference(b, expected), "");
          ASSERT_TRUE(b.PaddingIntact());
        }
      }
}

TEST(Synthesis, MatchesReference8) { CheckSizes<std::uint8_t>(); }
TEST(Synthesis, MatchesReferenceFloat) { CheckSizes<float>(); }

// The plain drivers (the generator step by step, used for very tall grids)
// agree with the reference too, also when stopped at any poll.
template <typename Sample>
std::int32_t SynthesizePlainAt(NoiseKernel kernel, Sample* field, std::int32_t rows, std::int32_t columns,
                               std::int32_t rowStride, const std::vector<std::uint8_t>& table, std::int32_t style,
                               AbortPoll poll) {
  if constexpr (sizeof(Sample) == 1)
    return style == 0
               ? SynthesizeAdditivePlain8(kernel, field, rows, columns, rowStride, table.data(), poll, PlatformRand)
               : SynthesizeCentredPlain8(kernel, field, rows, columns, rowStride, table.data(), poll, PlatformRand);
  else
    return style == 0
               ? SynthesizeAdditivePlainFloat(kernel, field, rows, columns, rowStride, table.data(), poll, PlatformRand)
               : SynthesizeCentredPlainFloat(kernel, field, rows, columns, rowStride, table.data(), poll, PlatformRand);
}
template <typename Sample>
std::int32_t SynthesizePlain(NoiseKernel kernel, Buffer<Sample>& b, const std::vector<std::uint8_t>& table,
                             std::int32_t style, AbortPoll poll) {
  return SynthesizePlainAt(kernel, b.Data(), b.rows, b.columns, b.rowStride, table, style, poll);
}

// Grids taller than the drivers' array of run starts add their levels in a
// pass of their own (never at the host's sizes, which stay below 32768 rows).
TEST(Synthesis, TallFieldsMatchReference) {
  struct Tall {
    std::int32_t rows, style;
  };
  for (const Tall& tall : {Tall{kMaxRunRows + 1, 1}, Tall{64 * (kMaxRunRows / 64 + 1) * 2 + 1, 0}}) {
    SCOPED_TRACE(std::to_string(tall.rows) + " rows, style " + std::to_string(tall.style));
    const std::int32_t columns = 128;
    const auto table = noise_test::DrawTable(61, columns, columns);
    const ref::Field8 expected = ref::SynthesizeField8(tall.rows, columns, tall.style, table);
    noise_test::DrawTable(61, columns, columns);
    Buffer<std::uint8_t> b(tall.rows, columns);
    ASSERT_EQ(
        SynthesizeField8(b.Data(), tall.rows, columns, b.rowStride, table.data(), tall.style, noise_test::Calls()), 0);
    ASSERT_EQ(noise_test::FirstDifference(b, expected), "");
  }
}

// The entry's drivers run the last two column passes as one for fields of
// kFuseLastBytes or more; the plain drivers run every pass on its own. Both
// give the same field, padding included, at counts that keep every old row or
// drop the last ones (odd and even), at strides that start rows at every
// alignment, and for fields of 8 MB or more, whose new rows are streamed past
// the caches; and rows without padding.
struct FusedCase {
  std::int32_t rows, columns, extraBytes;
};
const FusedCase kFusedCases8[] = {
    {129, 16300, 1}, {130, 16257, 6}, {191, 11000, 3},  {254, 8300, 9},  {255, 8257, 12},
    {256, 8192, 5},  {383, 5500, 2},  {1023, 2100, 17}, {1500, 1450, 4}, {2047, 1030, 11},
    {600, 4100, 0},  {513, 8192, 0},  {257, 8196, 0},
};
const FusedCase kFusedCasesFloat[] = {
    {129, 4100, 1},  {130, 4065, 6}, {191, 2800, 3},  {254, 2100, 9}, {255, 2070, 12}, {256, 2048, 5}, {383, 1400, 2},
    {1023, 520, 17}, {1000, 640, 8}, {2047, 257, 11}, {700, 1100, 0}, {513, 2048, 0},  {257, 2049, 0},
};

template <typename Sample>
void CheckFusedAgainstPlain(const FusedCase& size, std::uint32_t seed) {
  for (std::int32_t style = 0; style <= 1; ++style) {
    const auto table = noise_test::DrawTable(seed, size.columns, size.columns);
    for (NoiseKernel kernel : noise_test::Kernels()) {
      SCOPED_TRACE(std::string(noise_test::KernelName(kernel)) + " " + std::to_string(size.rows) + "x" +
                   std::to_string(size.columns) + " +" + std::to_string(size.extraBytes) + " style " +
                   std::to_string(style));
      Buffer<Sample> plain(size.rows, size.columns, size.extraBytes), fused(size.rows, size.columns, size.extraBytes);
      noise_test::DrawTable(seed, size.columns, size.columns);
      ASSERT_EQ(SynthesizePlain(kernel, plain, table, style, NeverAbort), 0);
      const int nextAfterPlain = PlatformRand();
      noise_test::DrawTable(seed, size.columns, size.columns);
      ASSERT_EQ(Synthesize(kernel, fused, table, style, nullptr), 0);
      EXPECT_EQ(PlatformRand(), nextAfterPlain) << "the same draws";
      ASSERT_TRUE(plain.bytes == fused.bytes);
    }
  }
}

TEST(Synthesis, FusedLastPassesMatchPlainDrivers8) {
  for (const FusedCase& size : kFusedCases8) {
    ASSERT_TRUE(FusesLastPasses(size.rows, size.columns, 1));
    CheckFusedAgainstPlain<std::uint8_t>(size, 40 + size.rows);
  }
}
TEST(Synthesis, FusedLastPassesMatchPlainDriversFloat) {
  for (const FusedCase& size : kFusedCasesFloat) {
    ASSERT_TRUE(FusesLastPasses(size.rows, size.columns, 4));
    CheckFusedAgainstPlain<float>(size, 50 + size.columns);
  }
}
TEST(Synthesis, FusedLastPassesStreamedMatchPlainDrivers) {
  CheckFusedAgainstPlain<std::uint8_t>({2900, 2901, 12}, 77);  // stride 4 mod 32
  CheckFusedAgainstPlain<float>({1459, 1461, 8}, 78);          // stride 28 mod 32
  CheckFusedAgainstPlain<std::uint8_t>({2049, 4096, 0}, 79);   // no padding
  CheckFusedAgainstPlain<float>({1025, 2049, 0}, 80);
  // Rows starting on every 16-byte boundary, ending on one (streamed whole,
  // ends too, on the AVX-512 path), and every fourth row on one.
  CheckFusedAgainstPlain<std::uint8_t>({2049, 4096, 16}, 81);
  CheckFusedAgainstPlain<std::uint8_t>({2049, 4096, 4}, 82);
}

// Fields without row padding that start anywhere in a line (samples aligned
// to their size): two rows share a line, which the streamed last pass writes
// whole. The field sits lineOffset bytes into a line of a larger buffer; what
// lies around it stays as it was.
struct UnpaddedCase {
  std::int32_t rows, columns, lineOffset;
};
const UnpaddedCase kUnpaddedCases8[] = {
    {2049, 4096, 0}, {2050, 4096, 1},  {2049, 4096, 33}, {2050, 4096, 63},  // every row as far into its line
    {2049, 4097, 5}, {2050, 4159, 40},                                      // rows at every offset
};
const UnpaddedCase kUnpaddedCasesFloat[] = {
    {1025, 2048, 4}, {1026, 2048, 36}, {1025, 2048, 60}, {1026, 2049, 8}, {1025, 2063, 0},
};

template <typename Sample>
void CheckUnpaddedFusedAgainstPlain(const UnpaddedCase& size, std::uint32_t seed) {
  const std::int32_t rowStride = size.columns * std::int32_t(sizeof(Sample));
  const std::size_t fieldBytes = std::size_t(size.rows) * std::size_t(rowStride);
  // The field's start in a buffer: the first byte lineOffset into a line.
  const auto start = [&](std::vector<std::uint8_t>& buffer) {
    const auto address = reinterpret_cast<std::uintptr_t>(buffer.data());
    return std::size_t((std::uintptr_t(size.lineOffset) + 64 - address % 64) % 64);
  };
  const auto around = [&](const std::vector<std::uint8_t>& buffer, std::size_t at) {
    const auto padding = [](std::uint8_t x) { return x == noise_test::kPaddingByte; };
    return std::all_of(buffer.begin(), buffer.begin() + std::ptrdiff_t(at), padding) &&
           std::all_of(buffer.begin() + std::ptrdiff_t(at + fieldBytes), buffer.end(), padding);
  };
  for (std::int32_t style = 0; style <= 1; ++style) {
    const auto table = noise_test::DrawTable(seed, size.columns, size.columns);
    for (NoiseKernel kernel : noise_test::Kernels()) {
      SCOPED_TRACE(std::string(noise_test::KernelName(kernel)) + " " + std::to_string(size.rows) + "x" +
                   std::to_string(size.columns) + " at " + std::to_string(size.lineOffset) + " style " +
                   std::to_string(style));
      std::vector<std::uint8_t> plain(fieldBytes + 128, noise_test::kPaddingByte), fused = plain;
      const std::size_t plainAt = start(plain), fusedAt = start(fused);
      noise_test::DrawTable(seed, size.columns, size.columns);
      ASSERT_EQ(SynthesizePlainAt(kernel, reinterpret_cast<Sample*>(plain.data() + plainAt), size.rows, size.columns,
                                  rowStride, table, style, NeverAbort),
                0);
      noise_test::DrawTable(seed, size.columns, size.columns);
      ASSERT_EQ(SynthesizeAt(kernel, reinterpret_cast<Sample*>(fused.data() + fusedAt), size.rows, size.columns,
                             rowStride, table, style, nullptr),
                0);
      ASSERT_TRUE(std::equal(plain.begin() + std::ptrdiff_t(plainAt),
                             plain.begin() + std::ptrdiff_t(plainAt + fieldBytes),
                             fused.begin() + std::ptrdiff_t(fusedAt)));
      ASSERT_TRUE(around(fused, fusedAt));
    }
  }
}

TEST(Synthesis, FusedLastPassesUnpaddedMatchPlainDrivers) {
  for (const UnpaddedCase& size : kUnpaddedCases8)
    CheckUnpaddedFusedAgainstPlain<std::uint8_t>(size, 90 + size.lineOffset);
  for (const UnpaddedCase& size : kUnpaddedCasesFloat)
    CheckUnpaddedFusedAgainstPlain<float>(size, 95 + size.lineOffset);
}

// Larger fields, too big for the reference in a test: every kind of vector
// instructions gives the same field.
TEST(Synthesis, KernelsAgreeOnLargeFields) {
  const auto kernels = noise_test::Kernels();
  if (kernels.size() < 2) GTEST_SKIP() << "only SSE2 on this processor";
  for (std::int32_t style = 0; style <= 1; ++style) {
    const std::int32_t rows = 2100, columns = 1800;
    const auto table = noise_test::DrawTable(31, columns, columns);
    Buffer<std::uint8_t> a(rows, columns), b(rows, columns);
    noise_test::DrawTable(31, columns, columns);
    ASSERT_EQ(SynthesizeField8Using(NoiseKernel::sse2, a.Data(), rows, columns, a.rowStride, table.data(), style,
                                    noise_test::Calls()),
              0);
    noise_test::DrawTable(31, columns, columns);
    ASSERT_EQ(SynthesizeField8Using(NoiseKernel::avx2, b.Data(), rows, columns, b.rowStride, table.data(), style,
                                    noise_test::Calls()),
              0);
    EXPECT_TRUE(a.bytes == b.bytes) << "style " << style;
    Buffer<float> fa(rows, columns), fb(rows, columns);
    noise_test::DrawTable(31, columns, columns);
    ASSERT_EQ(SynthesizeFieldFloatUsing(NoiseKernel::sse2, fa.Data(), rows, columns, fa.rowStride, table.data(), style,
                                        noise_test::Calls()),
              0);
    noise_test::DrawTable(31, columns, columns);
    ASSERT_EQ(SynthesizeFieldFloatUsing(NoiseKernel::avx2, fb.Data(), rows, columns, fb.rowStride, table.data(), style,
                                        noise_test::Calls()),
              0);
    EXPECT_TRUE(fa.bytes == fb.bytes) << "style " << style;
  }
}

TEST(Synthesis, DefaultEntriesUseTheBestKernel) {
  const auto table = noise_test::DrawTable(5, 300, 300);
  Buffer<std::uint8_t> a(200, 300), b(200, 300);
  noise_test::DrawTable(5, 300, 300);
  ASSERT_EQ(SynthesizeField8(a.Data(), 200, 300, a.rowStride, table.data(), 1, noise_test::Calls()), 0);
  noise_test::DrawTable(5, 300, 300);
  ASSERT_EQ(
      SynthesizeField8Using(BestNoiseKernel(), b.Data(), 200, 300, b.rowStride, table.data(), 1, noise_test::Calls()),
      0);
  EXPECT_TRUE(a.bytes == b.bytes);
  Buffer<float> fa(200, 300), fb(200, 300);
  noise_test::DrawTable(5, 300, 300);
  ASSERT_EQ(SynthesizeFieldFloat(fa.Data(), 200, 300, fa.rowStride, table.data(), 0, noise_test::Calls()), 0);
  noise_test::DrawTable(5, 300, 300);
  ASSERT_EQ(SynthesizeFieldFloatUsing(NoiseKernel::sse2, fb.Data(), 200, 300, fb.rowStride, table.data(), 0,
                                      noise_test::Calls()),
            0);
  EXPECT_TRUE(fa.bytes == fb.bytes);
}

// The same seed and area give the same field; one column more gives a table
// one byte longer, which moves every later draw and changes the pattern.
TEST(Synthesis, Reproducibility) {
  const std::int32_t rows = 200, columns = 300;
  std::vector<std::vector<std::uint8_t>> fields;
  for (std::int32_t filterWidth : {299, 299, 300}) {
    const auto table = noise_test::DrawTable(4711, filterWidth, columns);
    Buffer<std::uint8_t> b(rows, columns);
    ASSERT_EQ(SynthesizeField8(b.Data(), rows, columns, b.rowStride, table.data(), 0, noise_test::Calls()), 0);
    fields.push_back(b.bytes);
  }
  EXPECT_TRUE(fields[0] == fields[1]);
  std::size_t same = 0;
  for (std::size_t i = 0; i < fields[0].size(); ++i) same += fields[0][i] == fields[2][i];
  EXPECT_LT(same, fields[0].size() / 4);
}

// At 16 bits per sample the stride is twice the columns: the rest of each row
// keeps what it held.
TEST(Synthesis, SixteenBitRowsChangeOnlyTheirFirstColumns) {
  const std::int32_t rows = 130, columns = 131;
  Buffer<std::uint8_t> b(rows, columns, columns);
  const auto table = noise_test::DrawTable(8, columns, columns);
  ASSERT_EQ(SynthesizeField8(b.Data(), rows, columns, b.rowStride, table.data(), 0, noise_test::Calls()), 0);
  EXPECT_TRUE(b.PaddingIntact());
}

// With every random byte 0 or 255 each centred level adds its extreme
// offset: the float field leaves 0..1 and keeps it (8 bits clamp instead).
TEST(Synthesis, CentredFloatIsNotClamped) {
  for (std::uint8_t byte : {0x00, 0xFF}) {
    const std::vector<std::uint8_t> table(256 + 8192, byte);
    Buffer<float> b(256, 256);
    ASSERT_EQ(SynthesizeFieldFloat(b.Data(), 256, 256, b.rowStride, table.data(), 1, noise_test::Calls()), 0);
    Buffer<std::uint8_t> e(256, 256);
    ASSERT_EQ(SynthesizeField8(e.Data(), 256, 256, e.rowStride, table.data(), 1, noise_test::Calls()), 0);
    for (std::int32_t r = 0; r < 256; ++r)
      for (std::int32_t c = 0; c < 256; ++c) {
        if (byte == 0) {
          ASSERT_LT(b.Get(r, c), -0.49f);
          ASSERT_EQ(e.Get(r, c), 0);
        } else {
          ASSERT_GT(b.Get(r, c), 1.46f);
          ASSERT_EQ(e.Get(r, c), 255);
        }
      }
  }
}

// Polls counting their calls, answering stop at a chosen call (0: never).
std::int32_t pollCalls = 0;
std::int32_t stopAtCall = 0;
std::uint8_t CountingPoll() {
  ++pollCalls;
  return pollCalls == stopAtCall ? 1 : 0;
}
// Only the low 8 bits of the answer count.
std::uint8_t WideAnswerGoOn() {
  ++pollCalls;
  return 0;
}

TEST(Synthesis, PollIsAskedSevenTimes) {
  for (std::int32_t style = 0; style <= 1; ++style) {
    const auto table = noise_test::DrawTable(3, 200, 200);
    Buffer<std::uint8_t> b(140, 200);
    pollCalls = 0;
    stopAtCall = 0;
    EXPECT_EQ(SynthesizeField8(b.Data(), 140, 200, b.rowStride, table.data(), style, noise_test::Calls(CountingPoll)),
              0);
    EXPECT_EQ(pollCalls, 7);
    pollCalls = 0;
    Buffer<float> f(140, 200);
    EXPECT_EQ(
        SynthesizeFieldFloat(f.Data(), 140, 200, f.rowStride, table.data(), style, noise_test::Calls(WideAnswerGoOn)),
        0);
    EXPECT_EQ(pollCalls, 7);
  }
}

// Stopping at each of the seven polls (or never: 0) leaves the field as the
// reference model leaves it when stopped at the same poll, after the same
// draws; both for the drivers the entry runs and for the plain ones.
template <typename Sample>
void CheckStops(bool plain, const std::vector<std::int32_t>& stops) {
  const std::int32_t rows = 300, columns = 257;
  for (std::int32_t style = 0; style <= 1; ++style)
    for (std::int32_t stop : stops) {
      const auto table = noise_test::DrawTable(100 + stop, columns, columns);
      std::int32_t referencePolls = 0;
      const ref::Field<Sample> expected =
          Reference<Sample>(rows, columns, style, table, [&] { return ++referencePolls == stop; });
      const int nextAfterReference = PlatformRand();
      for (NoiseKernel kernel : noise_test::Kernels()) {
        SCOPED_TRACE(std::string(noise_test::KernelName(kernel)) + " style " + std::to_string(style) + " stop at " +
                     std::to_string(stop) + (plain ? " plain" : ""));
        noise_test::DrawTable(100 + stop, columns, columns);
        Buffer<Sample> b(rows, columns);
        pollCalls = 0;
        stopAtCall = stop;
        const std::int32_t result = plain ? SynthesizePlain(kernel, b, table, style, CountingPoll)
                                          : Synthesize(kernel, b, table, style, CountingPoll);
        ASSERT_EQ(result, stop == 0 ? 0 : 1);
        EXPECT_EQ(pollCalls, stop == 0 ? 7 : stop);
        EXPECT_EQ(PlatformRand(), nextAfterReference);
        ASSERT_EQ(noise_test::FirstDifference(b, expected), "");
        ASSERT_TRUE(b.PaddingIntact());
      }
    }
}

TEST(Synthesis, CancellationMatchesReference8) { CheckStops<std::uint8_t>(false, {1, 2, 3, 4, 5, 6, 7}); }
TEST(Synthesis, CancellationMatchesReferenceFloat) { CheckStops<float>(false, {1, 2, 3, 4, 5, 6, 7}); }
TEST(Synthesis, PlainDriversMatchReference8) { CheckStops<std::uint8_t>(true, {0, 1, 4, 7}); }
TEST(Synthesis, PlainDriversMatchReferenceFloat) { CheckStops<float>(true, {0, 1, 4, 7}); }

TEST(Synthesis, StopAtOnce) {
  const std::int32_t rows = 260, columns = 300;  // coarse grid 3 × 3
  const std::uint32_t seed = 55;
  const auto table = noise_test::DrawTable(seed, columns, columns);
  // Additive: the field is all 0, and no draw was made.
  {
    Buffer<std::uint8_t> b(rows, columns);
    noise_test::DrawTable(seed, columns, columns);
    pollCalls = 0;
    stopAtCall = 1;
    ASSERT_EQ(SynthesizeField8(b.Data(), rows, columns, b.rowStride, table.data(), 0, noise_test::Calls(CountingPoll)),
              1);
    const int next = PlatformRand();
    EXPECT_EQ(next, noise_test::DrawAfter(seed, columns + 8192));
    for (std::int32_t r = 0; r < rows; ++r)
      for (std::int32_t c = 0; c < columns; ++c) ASSERT_EQ(b.Get(r, c), 0);
    Buffer<float> f(rows, columns);
    pollCalls = 0;
    ASSERT_EQ(
        SynthesizeFieldFloat(f.Data(), rows, columns, f.rowStride, table.data(), 0, noise_test::Calls(CountingPoll)),
        1);
    for (std::int32_t r = 0; r < rows; ++r)
      for (std::int32_t c = 0; c < columns; ++c) ASSERT_EQ(noise_test::Bits(f.Get(r, c)), 0u);
  }
  // Centred: the coarse grid holds level 0 (each sample its random byte), the
  // rest 128; coarse-rows draws.
  {
    Buffer<std::uint8_t> b(rows, columns);
    noise_test::DrawTable(seed, columns, columns);
    pollCalls = 0;
    stopAtCall = 1;
    ASSERT_EQ(SynthesizeField8(b.Data(), rows, columns, b.rowStride, table.data(), 1, noise_test::Calls(CountingPoll)),
              1);
    const int next = PlatformRand();
    EXPECT_EQ(next, noise_test::DrawAfter(seed, columns + 8192 + 3));
    for (std::int32_t r = 0; r < rows; ++r) {
      const std::int32_t start = noise_test::DrawAfter(seed, columns + 8192 + r) & 0x1FFF;
      for (std::int32_t c = 0; c < columns; ++c) {
        const std::uint8_t expected = (r < 3 && c < 3) ? table[std::size_t(start) + std::size_t(c)] : 128;
        ASSERT_EQ(b.Get(r, c), expected) << r << " " << c;
      }
    }
    Buffer<float> f(rows, columns);
    pollCalls = 0;
    noise_test::DrawTable(seed, columns, columns);
    ASSERT_EQ(
        SynthesizeFieldFloat(f.Data(), rows, columns, f.rowStride, table.data(), 1, noise_test::Calls(CountingPoll)),
        1);
    EXPECT_EQ(noise_test::Bits(f.Get(rows - 1, columns - 1)), 0x3F000000u);
    EXPECT_EQ(noise_test::Bits(f.Get(0, 3)), 0x3F000000u);
  }
}

struct RefusalCase {
  std::int32_t rows, columns, style;
  std::int32_t alerts;  // alerts it sounds
};

const RefusalCase kRefusals[] = {
    {127, 128, 0, 1}, {128, 127, 1, 1}, {5, 5, 0, 1},      {0, 200, 1, 1},
    {127, 127, 2, 1}, {128, 128, 2, 0}, {200, 300, -1, 0}, {200, 300, 3, 0},
};

// A refused request returns 1 with the field untouched, no draw, and the
// alert only for a size under 128.
TEST(Synthesis, Refusals) {
  for (const RefusalCase& c : kRefusals) {
    SCOPED_TRACE(std::to_string(c.rows) + "x" + std::to_string(c.columns) + " style " + std::to_string(c.style));
    const std::int32_t rows = std::max(c.rows, 1), columns = std::max(c.columns, 1);
    const std::vector<std::uint8_t> table(std::size_t(columns) + 8192, 9);
    Buffer<std::uint8_t> b(rows, columns);
    Buffer<float> f(rows, columns);
    const std::int32_t alertsBefore = noise_test::AlertCount();
    PlatformSrand(21);
    pollCalls = 0;
    stopAtCall = 0;
    EXPECT_EQ(SynthesizeField8(b.Data(), c.rows, c.columns, b.rowStride, table.data(), c.style,
                               noise_test::Calls(CountingPoll)),
              1);
    EXPECT_EQ(SynthesizeFieldFloat(f.Data(), c.rows, c.columns, f.rowStride, table.data(), c.style,
                                   noise_test::Calls(CountingPoll)),
              1);
    const int next = PlatformRand();
    EXPECT_EQ(next, noise_test::DrawAfter(21, 0)) << "no draw";
    EXPECT_EQ(pollCalls, 0);
    EXPECT_EQ(noise_test::AlertCount() - alertsBefore, 2 * c.alerts);
    EXPECT_TRUE(
        std::all_of(b.bytes.begin(), b.bytes.end(), [](std::uint8_t x) { return x == noise_test::kPaddingByte; }));
    EXPECT_TRUE(
        std::all_of(f.bytes.begin(), f.bytes.end(), [](std::uint8_t x) { return x == noise_test::kPaddingByte; }));
  }
}

}  // namespace
