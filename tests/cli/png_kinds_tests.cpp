// Every kind of PNG libpng reads becomes the mode it shows: palettes become
// RGB, 1, 2 and 4-bit grey 8-bit, transparency (tRNS) an alpha plane, and
// interlaced files read like the others.
#include <png.h>

#include <gtest/gtest.h>

#include <functional>

#include "files/image_files.h"
#include "test_support.h"

namespace {

using namespace orvel;

// 9 is no multiple of 8, so packed rows end in a part-filled byte: 9 pixels take 2 bytes at 1 bit,
// 3 at 2 bits and 5 at 4 bits.
constexpr int kWidth = 9, kHeight = 4;
// All twelve values differ, so a swapped channel or a wrong index cannot give the right colour by
// chance.
const png_color kPalette[4] = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}, {100, 110, 120}};

// The file's own value of channel c at x, y: a palette index, a grey level
// below 2^bits, or a sample.
int FileValue(int x, int y, int c, int bits) { return (x * 3 + y * 5 + c * 7) % (1 << std::min(bits, 8)); }

// One row drives both sides: MakePng uses the colour type, bits, interlace and transparency to
// write the file, and the test holds the decoded picture to the rest.
struct PngKind {
  const char* name;
  int colorType, bits, interlace;
  bool transparency;  // a tRNS chunk: entries 0 and 1 of a palette, or value 0
  Mode mode;
  // planes counts the alpha plane too, and readBits is the depth after reading, so 1, 2 and 4-bit
  // files have 8 here.
  int planes, readBits;
  // The sample of plane p at x, y after reading.
  std::function<int(int x, int y, int p)> expected;
};

// Spreads a level over 0 to 255. The largest level is 1, 3 or 15, and each divides 255, so nothing
// is rounded: level 2 of a 2-bit file gives 2 * 255 / 3 = 170.
int GreyOf(int x, int y, int bits) { return FileValue(x, y, 0, bits) * 255 / ((1 << bits) - 1); }

const PngKind kKinds[] = {
    {"palette 2-bit", PNG_COLOR_TYPE_PALETTE, 2, PNG_INTERLACE_NONE, false, Mode::rgb, 3, 8,
     [](int x, int y, int p) {
       const png_color& c = kPalette[FileValue(x, y, 0, 2)];
       return p == 0 ? c.red : p == 1 ? c.green : c.blue;
     }},
    {"palette with tRNS", PNG_COLOR_TYPE_PALETTE, 8, PNG_INTERLACE_NONE, true, Mode::rgb, 4, 8,
     [](int x, int y, int p) {
       // The file stores 8-bit indices, but there are only four entries, so the index is worked
       // out with 2 bits, exactly as MakePng does.
       const int index = FileValue(x, y, 0, 2);
       const png_color& c = kPalette[index];
       // The last plane is the alpha: entries 0 and 1 have the values of the tRNS chunk, 0 and
       // 128, and entries past its end are opaque.
       return p == 0 ? c.red : p == 1 ? c.green : p == 2 ? c.blue : index == 0 ? 0 : index == 1 ? 128 : 255;
     }},
    {"grey 1-bit", PNG_COLOR_TYPE_GRAY, 1, PNG_INTERLACE_NONE, false, Mode::grey, 1, 8,
     [](int x, int y, int) { return GreyOf(x, y, 1); }},
    {"grey 2-bit", PNG_COLOR_TYPE_GRAY, 2, PNG_INTERLACE_NONE, false, Mode::grey, 1, 8,
     [](int x, int y, int) { return GreyOf(x, y, 2); }},
    {"grey 4-bit interlaced", PNG_COLOR_TYPE_GRAY, 4, PNG_INTERLACE_ADAM7, false, Mode::grey, 1, 8,
     [](int x, int y, int) { return GreyOf(x, y, 4); }},
    {"grey with tRNS", PNG_COLOR_TYPE_GRAY, 8, PNG_INTERLACE_NONE, true, Mode::grey, 2, 8,
     [](int x, int y, int p) { return p == 0                       ? FileValue(x, y, 0, 8)
                                      : FileValue(x, y, 0, 8) == 0 ? 0
                                                                   : 255; }},
    {"grey 16-bit with tRNS", PNG_COLOR_TYPE_GRAY, 16, PNG_INTERLACE_NONE, true, Mode::grey, 2, 16,
     [](int x, int y, int p) {
       // Multiplying by 257 repeats a byte in both halves of the sample: 3 becomes 771, which is
       // 0x0303, and 255 becomes 65535.
       const int v = FileValue(x, y, 0, 8) * 257;
       return p == 0 ? v : v == 0 ? 0 : 65535;
     }},
    {"RGB with tRNS", PNG_COLOR_TYPE_RGB, 8, PNG_INTERLACE_NONE, true, Mode::rgb, 4, 8,
     [](int x, int y, int p) {
       // The transparent colour has to match in all three samples. At 0,0 red is 0 but green is 7,
       // so that pixel is opaque.
       const bool clear = FileValue(x, y, 0, 8) == 0 && FileValue(x, y, 1, 8) == 0 && FileValue(x, y, 2, 8) == 0;
       return p < 3 ? FileValue(x, y, p, 8) : clear ? 0 : 255;
     }},
    {"RGB 16-bit interlaced", PNG_COLOR_TYPE_RGB, 16, PNG_INTERLACE_ADAM7, false, Mode::rgb, 3, 16,
     [](int x, int y, int p) { return FileValue(x, y, p, 8) * 257; }},
    {"grey+alpha interlaced", PNG_COLOR_TYPE_GRAY_ALPHA, 8, PNG_INTERLACE_ADAM7, false, Mode::grey, 2, 8,
     [](int x, int y, int p) { return FileValue(x, y, p, 8); }},
};

// The kind's file in memory.
std::vector<std::uint8_t> MakePng(const PngKind& kind) {
  std::vector<std::uint8_t> bytes;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng takes a plain function pointer, so the lambda captures nothing and gets the vector back
  // through the io pointer registered with it.
  png_set_write_fn(
      png, &bytes,
      [](png_structp p, png_bytep data, png_size_t n) {
        auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(p));
        out->insert(out->end(), data, data + n);
      },
      nullptr);
  png_set_IHDR(png, info, kWidth, kHeight, kind.bits, kind.colorType, kind.interlace, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (kind.colorType == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, kPalette, 4);
  // Alphas for palette entries 0 and 1. A palette's tRNS chunk may be shorter than the palette.
  png_byte alphas[2] = {0, 128};
  png_color_16 clear{};
  // A palette uses the two alphas; grey and RGB use the one transparent colour in clear, which is
  // zero in every channel.
  if (kind.transparency) png_set_tRNS(png, info, alphas, kind.colorType == PNG_COLOR_TYPE_PALETTE ? 2 : 0, &clear);
  // Writes the header chunks, so the palette and transparency have to be set before this call.
  png_write_info(png, info);
  const int channels = kind.colorType == PNG_COLOR_TYPE_RGB ? 3 : kind.colorType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2 : 1;
  // Two bytes a sample is enough for the deepest kind; shallower ones fill only the front of the
  // row. The zeros matter, since packed samples are ORed in.
  std::vector<std::vector<png_byte>> rows(kHeight, std::vector<png_byte>(kWidth * channels * 2 + 1, 0));
  std::vector<png_bytep> pointers;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      for (int c = 0; c < channels; ++c) {
        // Palette indices stay within its four entries.
        const int v = FileValue(x, y, c, kind.colorType == PNG_COLOR_TYPE_PALETTE ? 2 : kind.bits);
        const int i = x * channels + c;
        if (kind.bits == 16) {
          // PNG stores the high byte first, but with two equal bytes the order makes no difference
          // here.
          rows[y][i * 2] = png_byte(v);  // v * 257: both bytes the same
          rows[y][i * 2 + 1] = png_byte(v);
        } else if (kind.bits == 8) {
          rows[y][i] = png_byte(v);
        } else {
          const int perByte = 8 / kind.bits;
          // The leftmost pixel goes into the highest bits. At 2 bits, sample 1 is shifted by 8 - 2
          // * 2 = 4; at 1 bit, sample 8 starts the second byte with a shift of 7.
          rows[y][i / perByte] |= png_byte(v << (8 - kind.bits * (i % perByte + 1)));
        }
      }
    }
    // rows has its full size from the start and is not resized, so these pointers stay valid until
    // the image is written.
    pointers.push_back(rows[y].data());
  }
  // Takes the whole image at once and makes the Adam7 passes itself, so interlaced kinds need no
  // code of their own.
  png_write_image(png, pointers.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return bytes;
}

TEST(PngKinds, EachIsExpandedToTheModeItShows) {
  for (const PngKind& kind : kKinds) {
    const std::vector<std::uint8_t> bytes = MakePng(kind);
    Picture picture;
    ASSERT_EQ(DecodePicture(bytes, picture).reason, "") << kind.name;
    const host::Document& d = picture.document;
    EXPECT_EQ(picture.mode, kind.mode) << kind.name;
    // Planes and depth are ASSERTs because the loops below index by the first and choose the row
    // type by the second.
    ASSERT_EQ(d.planes, kind.planes) << kind.name;
    ASSERT_EQ(d.bitsPerSample, kind.readBits) << kind.name;
    // Every plane beyond the mode's own must be listed as an extra; for these kinds that is the
    // alpha, where there is one.
    EXPECT_EQ(picture.extras.size(), std::size_t(kind.planes - picture.modePlanes)) << kind.name;
    for (int p = 0; p < d.planes; ++p) {
      for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
          // 8-bit and 16-bit samples are read through different row functions; both become int, to
          // be compared with the one expected function.
          const int got = d.bitsPerSample == 8 ? d.Row(p, y)[x] : Row16(d, p, y)[x];
          ASSERT_EQ(got, kind.expected(x, y, p)) << kind.name << " plane " << p << " at " << x << "," << y;
        }
      }
    }
  }
}

}  // namespace
