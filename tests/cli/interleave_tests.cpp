// Planar rows into file rows, against the statement a sample at a time: every
// plane count with a vector form and some without, every sample width, the
// flipped top bits and the byte order, widths around the vector blocks and
// rows that start at any byte.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "files/interleave.h"

namespace {

using orvel::RowCoding;

// The reference that InterleaveRow is held to. It goes plane by plane and puts sample x of plane p
// at byte (x * n + p) * bytes, so with 3 planes of 2 bytes, sample 4 of plane 1 lands at byte 26.
// It writes exactly width * n * bytes bytes and nothing after them.
void PlainRow(const std::vector<const std::uint8_t*>& planes, std::int32_t width, const RowCoding& c,
              std::uint8_t* out) {
  const std::size_t n = planes.size();
  for (std::size_t p = 0; p < n; ++p) {
    // Planes from 32 up have no bit in the mask, and shifting a 32-bit value that far would be
    // undefined, so p is tested first. Four-byte samples are never flipped, whatever the mask
    // says.
    const bool flip = p < 32 && (c.flippedPlanes >> p & 1u) != 0 && c.bytes < 4;
    for (std::int32_t x = 0; x < width; ++x) {
      std::uint8_t sample[4];
      std::memcpy(sample, planes[p] + std::size_t(x) * c.bytes, std::size_t(c.bytes));
      if (flip) sample[c.bytes - 1] ^= 0x80;  // the top byte, little-endian
      // The swap has to follow the flip: once the bytes are swapped the top byte sits at index 0,
      // and the flip would hit the low one.
      if (c.bytes == 2 && c.bigEndian) std::swap(sample[0], sample[1]);
      std::memcpy(out + (std::size_t(x) * n + p) * c.bytes, sample, std::size_t(c.bytes));
    }
  }
}

struct InterleaveCase {
  std::int32_t planes, bytes;
  std::uint32_t flipped;
  bool bigEndian;
};

// The masks name planes by bit: 6 flips planes 1 and 2, 17 flips planes 0 and 4, and 0x80000002
// flips planes 1 and 31 of 40. The row {3, 4, 6} sets a mask on four-byte samples, where it must
// have no effect.
const InterleaveCase kCases[] = {
    {1, 1, 0, false},
    {1, 1, 1, false},
    {1, 2, 0, true},
    {1, 2, 1, false},
    {1, 4, 0, false},
    {2, 1, 0, false},
    {2, 1, 2, false},
    {2, 2, 1, true},
    {2, 4, 0, false},
    {3, 1, 0, false},
    {3, 1, 6, false},
    {3, 2, 0, false},
    {3, 2, 6, true},
    {3, 2, 0, true},
    {3, 4, 6, false},
    {4, 1, 6, false},
    {4, 2, 9, false},
    {4, 2, 0, true},
    {4, 4, 0, false},
    {5, 1, 6, false},
    {5, 2, 17, true},
    {7, 4, 0, false},
    {40, 1, 0x80000002u, false},
};

TEST(InterleaveRow, MatchesTheSampleAtATimeStatement) {
  std::mt19937 random(29);
  for (const InterleaveCase& k : kCases) {
    const RowCoding coding{k.bytes, k.flipped, k.bigEndian};
    for (std::int32_t width : {0, 1, 5, 7, 8, 15, 16, 17, 31, 32, 33, 48, 63, 100, 1031}) {
      for (std::size_t skew : {0, 1, 3}) {
        std::vector<std::vector<std::uint8_t>> rows(std::size_t(k.planes));
        std::vector<const std::uint8_t*> planes;
        for (auto& row : rows) {
          row.resize(skew + std::size_t(width) * k.bytes);
          for (auto& b : row) b = std::uint8_t(random());
          planes.push_back(row.data() + skew);
        }
        const std::size_t bytes = std::size_t(width) * k.planes * k.bytes;
        // The 8 bytes of 0xA5 after each row are compared too, so a write past the end of the row
        // shows up as a mismatch.
        std::vector<std::uint8_t> want(bytes + 8, 0xA5), got(bytes + skew + 8, 0xA5);
        PlainRow(planes, width, coding, want.data());
        orvel::InterleaveRow(planes.data(), k.planes, width, coding, got.data() + skew);
        ASSERT_EQ(std::vector<std::uint8_t>(got.begin() + std::ptrdiff_t(skew), got.end()), want)
            << k.planes << " planes of " << k.bytes << " bytes, flipped " << k.flipped << ", big-endian " << k.bigEndian
            << ", " << width << " wide, rows " << skew << " bytes on";
      }
    }
  }
}

}  // namespace
