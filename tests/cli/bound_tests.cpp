// Memory, time and stops: what a crafted file claims is checked before the
// libraries allocate for it, a batch holds the budget for the whole process,
// and a stop ends every phase of a run. Memory is measured as the command's
// peak, against the budget it was given.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using clitest::RunOrvel;
using clitest::ScratchDir;

constexpr std::uint64_t kMiB = std::uint64_t(1) << 20;

// What the command itself takes beside the budget (its code, the libraries,
// a sanitizer's shadow): the peak may pass the budget by this much.
constexpr std::uint64_t kBaseline = 120 * kMiB;

void Put32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(char(v >> shift));
}

// A PNG chunk; `length` may claim more than the data holds.
std::string Chunk(const std::string& type, const std::string& data, std::uint32_t length) {
  std::string out;
  Put32(out, length);
  out += type + data;
  std::uint32_t crc = std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(type.data()), uInt(type.size())));
  crc = std::uint32_t(crc32(crc, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
  Put32(out, crc);
  return out;
}
std::string Chunk(const std::string& type, const std::string& data) {
  return Chunk(type, data, std::uint32_t(data.size()));
}

std::string Deflated(const std::string& text) {
  uLongf size = compressBound(uLong(text.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(text.data()),
            uLong(text.size()), 9);
  out.resize(size);
  return out;
}

// An 8 x 8 grey PNG with these chunks before its image data.
std::string PngWith(const std::string& chunks) {
  std::string ihdr;
  Put32(ihdr, 8);
  Put32(ihdr, 8);
  ihdr += std::string("\x08\x00\x00\x00\x00", 5);
  const std::string rows = Deflated(std::string(8 * 9, '\0'));
  return std::string("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", ihdr) + chunks + Chunk("IDAT", rows) + Chunk("IEND", "");
}

struct BoundCase {
  const char* name;
  std::string file;  // the input's bytes
  const char* name_in_folder;
  std::vector<std::string> options;
  std::uint64_t budget;  // --max-memory
};

// Inputs whose metadata claims or inflates to far more than the budget: each
// is refused or read within it.
TEST(Bounds, CraftedMetadataStaysWithinTheBudget) {
  std::string manyTexts;
  // 80 chunks of 4 MiB of text each, 320 MiB in all from a few hundred KiB.
  const std::string inflating = Deflated(std::string(4 * kMiB, 'a'));
  for (int i = 0; i < 80; ++i) manyTexts += Chunk("zTXt", std::string("Comment\0\0", 9) + inflating);
  const BoundCase cases[] = {
      {"a text chunk claiming 2 GiB",
       PngWith(Chunk("tEXt", std::string("Comment\0ab", 10), 0x7FFFFFF0u)).substr(0, 52),
       "claims.png",
       {},
       16 * kMiB},
      {"compressed text inflating to 320 MiB", PngWith(manyTexts), "inflates.png", {}, 64 * kMiB},
  };
  for (const BoundCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    clitest::WriteBytes(dir.Path(c.name_in_folder), c.file);
    std::vector<std::string> args = {
        "difference", dir.Path(c.name_in_folder), "--seed", "1", "--max-memory", std::to_string(c.budget / kMiB) + "M",
        "-o",         dir.Path("out.png")};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const clitest::CommandResult run = clitest::RunOrvelMeasured(args);
    EXPECT_LE(run.peakBytes, c.budget + kBaseline) << run.err;
    EXPECT_NE(run.status, 0) << "no reason given";
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
  }
}

}  // namespace
