// The pieces a start is made of, on records of the test's own: sizes, the
// colour table, the random table's tail and the seed callbacks.
#include <gtest/gtest.h>

#include <vector>

#include "host_abi/platform.h"
#include "host_abi/script_params.h"
#include "render/color_table.h"
#include "render/run.h"
#include "render/run_sizes.h"
#include "standins/kstlink/kstlink.h"
#include "unit_fixture.h"

using namespace plugin;

namespace {

// Height comes before width, as in the bottom and right edges that LocalRun takes. With the area
// starting at 0, 0 those edges are the extents themselves.
RunSizes SizesFor(std::int16_t height, std::int16_t width, std::int32_t bits, std::int16_t mode = 1,
                  std::int16_t planes = 1) {
  LocalRun run(0, 0, height, width, planes);
  run.record.bitsPerSample = bits;
  run.record.colorMode = mode;
  return ComputeRunSizes(run.record);
}

// Both sides of the field are raised to 128, hence 128 × 128 = 16384 bytes. The random table's
// drawn size still follows the real width, 50 + 8192 = 8242, and its buffer is 78 bytes longer,
// which is the tail that ExtendRandomTable fills.
TEST(RunSizes, NarrowAreaAtEightBits) {
  const RunSizes s = SizesFor(100, 50, 8);
  EXPECT_EQ(s.rows, 128);
  EXPECT_EQ(s.columns, 128);
  EXPECT_EQ(s.noiseRowStride, 128);
  EXPECT_EQ(s.fieldBytes, 16384);
  EXPECT_EQ(s.randomTableSize, 8242);
  EXPECT_EQ(s.randomTableBytes, 8320);
  EXPECT_EQ(s.colorTableBytes, 1024);
  EXPECT_TRUE(BufferSizesFit(s));
}

// Row strides are rounded up to a multiple of four bytes: 129 samples take 129, 258 or 516 bytes
// and become 132, 260 and 516. The colour table is 1024 entries of the sample's size, whatever the
// width.
TEST(RunSizes, StridesAndColourTableByDepth) {
  struct Case {
    std::int16_t width;
    std::int32_t bits;
    std::int32_t stride;
    std::int64_t colorTable;
  };
  for (const Case c : {Case{129, 8, 132, 1024}, Case{129, 16, 260, 2048}, Case{129, 32, 516, 4096},
                       Case{1000, 8, 1000, 1024}, Case{1000, 16, 2000, 2048}, Case{1000, 32, 4000, 4096}}) {
    const RunSizes s = SizesFor(300, c.width, c.bits);
    EXPECT_EQ(s.noiseRowStride, c.stride) << c.width << " " << c.bits;
    EXPECT_EQ(s.colorTableBytes, c.colorTable);
    EXPECT_EQ(s.fieldBytes, std::int64_t(c.stride) * 300);
  }
}

// The size itself is computed in 64 bits, so an oversized field is reported with its true value
// and then refused by BufferSizesFit. At 32 bits it is about 4.29 billion bytes, past the limit of
// 2147483647; at 16 bits it is 2147418112, just below it.
TEST(RunSizes, FieldsBeyondTheInt32SizeDoNotFit) {
  EXPECT_FALSE(BufferSizesFit(SizesFor(32767, 32767, 32)));
  EXPECT_EQ(SizesFor(32767, 32767, 32).fieldBytes, std::int64_t(4) * 32767 * 32767);
  EXPECT_TRUE(BufferSizesFit(SizesFor(32767, 32767, 16)));  // 65536 × 32767 still fits
  EXPECT_TRUE(BufferSizesFit(SizesFor(32767, 32767, 8)));
  // This area spans the whole 16-bit coordinate range, so each side is 32767 + 32768 = 65535, more
  // than a 16-bit difference can hold. At two bytes a sample the field is far over the limit.
  LocalRun inverted(-32768, -32768, 32767, 32767, 1);
  inverted.record.bitsPerSample = 16;
  EXPECT_FALSE(BufferSizesFit(ComputeRunSizes(inverted.record)));
}

// Modes 3, 5, 6 and 9 give three colour planes and mode 4 gives four, with extra planes left out
// of the count. Mode 7 takes the plane count itself, capped at four, so six planes give 4. The
// other modes listed give one, even with several planes.
TEST(ColorPlaneRule, ByModeAndPlaneCount) {
  struct Case {
    std::int16_t mode, planes;
    std::int32_t colorPlanes;
  };
  for (const Case c : {Case{3, 3, 3}, Case{3, 4, 3}, Case{5, 3, 3}, Case{6, 3, 3}, Case{9, 3, 3}, Case{4, 4, 4},
                       Case{4, 5, 4}, Case{7, 1, 1}, Case{7, 2, 2}, Case{7, 3, 3}, Case{7, 4, 4}, Case{7, 6, 4},
                       Case{8, 1, 1}, Case{12, 3, 1}, Case{1, 1, 1}, Case{2, 1, 1}, Case{0, 1, 1}, Case{-1, 9, 1}})
    EXPECT_EQ(ColorPlaneCount(c.mode, c.planes), c.colorPlanes) << c.mode << " " << c.planes;
}

// A buffer service table over one test-owned block.
struct OneBuffer {
  std::vector<std::uint8_t> bytes;
  std::int32_t locks = 0, unlocks = 0;
  std::uint64_t lockedId = 0;
  // When set, Lock still counts the call and notes the id but answers null, which lets a test
  // follow the path without memory.
  bool refuseLock = false;
  // Self is the pointer stored first in the service table. The id is recorded but not looked up:
  // whatever is asked for, the same block comes back.
  static void* Lock(void* self, std::uint64_t id, std::int32_t moveHigh) {
    EXPECT_EQ(moveHigh, 0);
    auto* buffer = static_cast<OneBuffer*>(self);
    ++buffer->locks;
    buffer->lockedId = id;
    return buffer->refuseLock ? nullptr : buffer->bytes.data();
  }
  static void Unlock(void* self, std::uint64_t) { ++static_cast<OneBuffer*>(self)->unlocks; }
};

// The service table points at buffer, and the host record points at the service table, so an
// object must be used where it was built; a copy would still refer to the first one's members.
struct ColorTableRun {
  OneBuffer buffer;
  KstBufferServices services{&buffer, nullptr, OneBuffer::Lock, OneBuffer::Unlock, nullptr};
  LocalRun run{0, 0, 10, 10, 4};
  explicit ColorTableRun(std::int32_t bits) {
    // The block is larger than the 1024 bytes an 8-bit table needs, and the filler shows whether
    // anything beyond them was touched.
    buffer.bytes.assign(4096, 0x5D);
    run.record.bitsPerSample = bits;
    run.record.bufferServices = reinterpret_cast<BufferServices*>(&services);
    run.state.colorTableBuffer = 0x1234;
  }
};

// The table holds 256 entries a plane, one plane after another, running from the background at 0
// to the foreground at 255. The four colour pairs give a rising, a falling, a narrow and a
// constant ramp.
TEST(BuildColorTable, BlendsEachPlaneFromBackgroundToForeground) {
  ColorTableRun t(8);
  const std::uint8_t background[4] = {0, 255, 10, 77};
  const std::uint8_t foreground[4] = {255, 0, 20, 77};
  std::memcpy(t.run.record.backgroundColor8, background, 4);
  std::memcpy(t.run.record.foregroundColor8, foreground, 4);
  BuildColorTable(t.run.handle());
  EXPECT_EQ(t.buffer.locks, 1);
  EXPECT_EQ(t.buffer.unlocks, 1);
  const std::uint8_t* table = t.buffer.bytes.data();
  for (int a = 0; a < 256; ++a) {
    EXPECT_EQ(table[a], a);              // identity
    EXPECT_EQ(table[256 + a], 255 - a);  // reversed
    EXPECT_EQ(table[768 + a], 77);       // flat
  }
  // Entries round to the nearest value. From 10 to 20, position 12 gives 10 + 120 / 255 = 10.47,
  // so 10, while 13 gives 10.51, so 11; the same step lies between 242 and 243.
  const std::pair<int, int> narrow[] = {{0, 10},   {12, 10},  {13, 11},  {127, 15},
                                        {128, 15}, {242, 19}, {243, 20}, {255, 20}};
  for (auto [a, entry] : narrow) EXPECT_EQ(table[512 + a], entry) << a;
  EXPECT_EQ(table[1024], 0x5D);  // nothing past the four tables
}

// At these depths the function must leave without even locking the buffer, so the lock count is
// checked as well as the bytes.
TEST(BuildColorTable, NotBuiltAtSixteenOrThirtyTwoBits) {
  for (std::int32_t bits : {16, 32}) {
    ColorTableRun t(bits);
    BuildColorTable(t.run.handle());
    EXPECT_EQ(t.buffer.locks, 0);
    EXPECT_EQ(t.buffer.bytes[0], 0x5D);
  }
}

struct RandomTableRun {
  OneBuffer buffer;
  KstBufferServices services{&buffer, nullptr, OneBuffer::Lock, OneBuffer::Unlock, nullptr};
  LocalRun run{0, 0, 10, 10, 1};
  // The block is the drawn part plus spareBytes of filler; state.randomTableSize covers the drawn
  // part alone, so the tail's length has to come from the caller.
  RandomTableRun(std::int32_t drawn, std::uint32_t seed, std::int32_t spareBytes) {
    buffer.bytes.assign(std::size_t(drawn) + std::size_t(spareBytes), 0xC3);
    run.record.bufferServices = reinterpret_cast<BufferServices*>(&services);
    run.state.randomTableBuffer = 0x1234;
    run.state.randomTableSize = drawn;
    run.state.seed = seed;
  }
};

TEST(FillRandomTable, DrawsExactlyTheTableSizeFromTheSeedThenFillsTheTail) {
  for (std::int32_t width : {1, 128, 1000}) {
    const std::int32_t drawn = width + 8192;
    RandomTableRun t(drawn, 0xDEADBEEF, 64);
    // Leaves the generator on another seed first, so the bytes can match only if FillRandomTable
    // seeds it from the state.
    PlatformSrand(1);
    FillRandomTable(t.run.handle(), drawn + 32);
    // Taken before the generator is seeded again: this is the draw that follows the fill, and it
    // equals draw N + 1 of the replay below only if the fill used exactly N.
    const int next = PlatformRand();
    EXPECT_EQ(t.buffer.locks, 1);
    EXPECT_EQ(t.buffer.unlocks, 1);
    EXPECT_EQ(t.buffer.lockedId, 0x1234u);
    const std::vector<std::uint8_t>& bytes = t.buffer.bytes;
    PlatformSrand(0xDEADBEEF);
    for (std::int32_t i = 0; i < drawn; ++i)
      ASSERT_EQ(bytes[std::size_t(i)], static_cast<std::uint8_t>(PlatformRand() & 0xFF)) << i;
    EXPECT_EQ(next, PlatformRand()) << "exactly N draws";
    for (std::size_t i = 0; i < 32; ++i) ASSERT_EQ(bytes[std::size_t(drawn) + i], bytes[i]) << "the tail";
    for (std::size_t i = std::size_t(drawn) + 32; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], 0xC3) << "past the buffer";
  }
}

// The generator must end in the same state whether or not the lock succeeds, so that later draws
// do not depend on it. A lock that was refused must not be unlocked either.
TEST(FillRandomTable, RefusedLockStillDrawsButWritesNothing) {
  RandomTableRun t(8200, 5, 0);
  t.buffer.refuseLock = true;
  FillRandomTable(t.run.handle(), 8200);
  const int next = PlatformRand();
  PlatformSrand(5);
  for (int i = 0; i < 8200; ++i) PlatformRand();
  EXPECT_EQ(next, PlatformRand());
  EXPECT_EQ(t.buffer.unlocks, 0);
}

// The tail is 8320 − 8242 = 78 bytes, copied from the start of the table. Multiples of 7 first
// reach the filler value 0x5D at i = 123, so an unwritten tail byte cannot pass for a copied one.
TEST(ExtendRandomTable, RepeatsTheDrawnBytes) {
  std::vector<std::uint8_t> table(8320, 0x5D);
  for (int i = 0; i < 8242; ++i) table[std::size_t(i)] = std::uint8_t(i * 7);
  ExtendRandomTable(table.data(), 8242, 8320);
  for (int i = 0; i < 78; ++i) EXPECT_EQ(table[std::size_t(8242 + i)], table[std::size_t(i)]) << i;
  // Fewer drawn bytes than the tail: the drawn part repeats.
  std::vector<std::uint8_t> shortTable = {1, 2, 3, 0, 0, 0, 0, 0};
  ExtendRandomTable(shortTable.data(), 3, 8);
  EXPECT_EQ(shortTable, (std::vector<std::uint8_t>{1, 2, 3, 1, 2, 3, 1, 2}));
  // With a negative drawn size there is nothing to repeat, and the whole table becomes zero.
  std::vector<std::uint8_t> nothing(16, 0x5D);
  ExtendRandomTable(nothing.data(), -100, 16);
  EXPECT_EQ(nothing, std::vector<std::uint8_t>(16, 0));
  // A table without a tail stays as it was.
  std::vector<std::uint8_t> full(4, 9);
  ExtendRandomTable(full.data(), 4, 4);
  EXPECT_EQ(full, std::vector<std::uint8_t>(4, 9));
}

// Scripted parameter services: a list of keys and values, an optional read error.
struct Script {
  std::vector<std::pair<std::uint32_t, std::int32_t>> items;
  std::int16_t readError = 0;
  std::int16_t writeError = 0;
  // Index of the item whose key is handed out next; the value read belongs to the item before it.
  std::size_t next = 0;
  std::int32_t nextKeyCalls = 0, readCalls = 0;
  std::vector<std::pair<std::uint32_t, std::int32_t>> written;
};

std::uint8_t ScriptNextKey(StreamRef stream, std::uint32_t* key, void* a, void* b) {
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(b, nullptr);
  auto* s = static_cast<Script*>(stream);
  // Counts the final call that answers 0 too, so a full pass over n items makes n + 1 calls.
  ++s->nextKeyCalls;
  if (s->next >= s->items.size()) return 0;
  *key = s->items[s->next++].first;
  return 1;
}
// Valid only after ScriptNextKey has answered 1, since it reads the item at next − 1. A scripted
// error returns before value is written.
std::int16_t ScriptReadInteger(StreamRef stream, std::int32_t* value) {
  auto* s = static_cast<Script*>(stream);
  ++s->readCalls;
  if (s->readError != 0) return s->readError;
  *value = s->items[s->next - 1].second;
  return 0;
}
std::int16_t ScriptWriteInteger(StreamRef stream, std::uint32_t key, std::int32_t value) {
  auto* s = static_cast<Script*>(stream);
  if (s->writeError != 0) return s->writeError;
  s->written.emplace_back(key, value);
  return 0;
}

// The callbacks get the address of stream, which points at script, and the state's own result word
// as their error output. As these pointers lead back into the object, it must not be copied or
// moved.
struct ScriptRun {
  Script script;
  ReadServices read{};
  WriteServices write{};
  ScriptParams params{};
  StreamRef stream = &script;
  LocalRun run{0, 0, 1, 1, 1};
  ScriptRun() {
    read.nextKey = ScriptNextKey;
    read.readInteger = ScriptReadInteger;
    write.writeInteger = ScriptWriteInteger;
    params.readServices = &read;
    params.writeServices = &write;
    // Plays the seed chosen before any script is read; a test that still finds 1111 knows that
    // nothing replaced it.
    run.state.seed = 1111;
  }
  std::uint8_t Read() { return ReadSeedCallback(run.handle(), &params, &stream, &run.state.result); }
  std::uint8_t Write() { return WriteSeedCallback(run.handle(), &params, &stream, &run.state.result); }
};

constexpr std::uint32_t kOther = FourCharCode("Othr");

// Four items take five key calls, the fifth answering that there are no more. Values are read for
// the two seed keys alone, and 9 overwrites 7.
TEST(ReadSeedCallback, LastRecordedSeedWinsAndOtherKeysAreSkipped) {
  ScriptRun t;
  t.script.items = {{kOther, 5}, {kSeedKey, 7}, {kOther, 6}, {kSeedKey, 9}};
  EXPECT_EQ(t.Read(), 1);
  EXPECT_EQ(t.run.state.seed, 9u);
  EXPECT_EQ(t.script.readCalls, 2);
  EXPECT_EQ(t.script.nextKeyCalls, 5);
  EXPECT_EQ(t.run.state.result, 0);
}

TEST(ReadSeedCallback, NoSeedKeyKeepsTheFreshSeed) {
  ScriptRun t;
  t.script.items = {{kOther, 5}};
  EXPECT_EQ(t.Read(), 1);
  EXPECT_EQ(t.run.state.seed, 1111u);
  EXPECT_EQ(t.script.readCalls, 0);
}

// In this mode the recorded value is still taken from the stream, as the read count shows, but it
// is not stored.
TEST(ReadSeedCallback, ReplayModeOneReadsButKeepsTheFreshSeed) {
  ScriptRun t;
  t.script.items = {{kSeedKey, 7}};
  t.params.replayMode = 1;
  EXPECT_EQ(t.Read(), 1);
  EXPECT_EQ(t.run.state.seed, 1111u);
  EXPECT_EQ(t.script.readCalls, 1);
}

// After the first error one more key is fetched, but its value is not read: two key calls, one
// read. The error reaches the result word and the seed stays unchanged.
TEST(ReadSeedCallback, FailedReadAsksForOneMoreKeyThenAnswersFalse) {
  ScriptRun t;
  t.script.items = {{kSeedKey, 7}, {kSeedKey, 8}, {kSeedKey, 9}};
  t.script.readError = -1700;
  EXPECT_EQ(t.Read(), 0);
  EXPECT_EQ(t.run.state.result, -1700);
  EXPECT_EQ(t.run.state.seed, 1111u);
  EXPECT_EQ(t.script.readCalls, 1);
  EXPECT_EQ(t.script.nextKeyCalls, 2);
}

// The seed has its top bit set, so it travels through the signed parameter as a negative number
// and must come back with the same bits. The key is spelt out as a number, which makes the test
// fail if the constant changes.
TEST(WriteSeedCallback, RecordsTheSeedAndSetsTheRecordMode) {
  ScriptRun t;
  t.run.state.seed = 0xFEDCBA98u;
  EXPECT_EQ(t.Write(), 1);
  EXPECT_EQ(t.params.recordMode, 2);
  ASSERT_EQ(t.script.written.size(), 1u);
  EXPECT_EQ(t.script.written[0].first, 0x466C5273u);
  EXPECT_EQ(std::uint32_t(t.script.written[0].second), 0xFEDCBA98u);
  EXPECT_EQ(t.run.state.result, 0);
}

// The record mode is set even when the write fails, and the error code is passed on unchanged.
TEST(WriteSeedCallback, FailureGoesIntoTheErrorWord) {
  ScriptRun t;
  t.script.writeError = -1701;
  EXPECT_EQ(t.Write(), 0);
  EXPECT_EQ(t.params.recordMode, 2);
  EXPECT_EQ(t.run.state.result, -1701);
}

}  // namespace
