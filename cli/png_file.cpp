/*
 * Decodes PNG bytes into planar samples and writes a picture out as PNG. On reading, libpng pulls
 * bytes through ReadPngBytes into an interleaved buffer, which is then split into planes. On
 * writing, libpng produces just the header chunks and WritePngImageData continues in the same
 * file. Failures inside libpng jump from OnPngError back to the setjmp of the running function,
 * which frees the libpng structs and returns the message. WritePng does not test whether the
 * picture fits the format; CheckPngHolds answers that.
 */
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstring>
#include <memory>
#include <vector>

#include "band_pool.h"
#include "image_files.h"
#include "png_image_data.h"

namespace orvel {

namespace {

// libpng reports errors through a callback that must not return; it jumps
// back to the setjmp in the caller with the message kept here.
struct PngErrors {
  std::string message;
};

void OnPngError(png_structp png, png_const_charp text) {
  // The message has to be stored before the jump, which does not return here.
  auto* errors = static_cast<PngErrors*>(png_get_error_ptr(png));
  errors->message = text ? text : "libpng error";
  png_longjmp(png, 1);
}

// Passing an empty handler keeps warnings quiet; with a null one libpng would print them to
// stderr.
void OnPngWarning(png_structp, png_const_charp) {}

// The bytes libpng has yet to read.
struct PngSource {
  Bytes bytes;
  std::size_t at = 0;
};

void ReadPngBytes(png_structp png, png_bytep out, png_size_t count) {
  auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
  // Comparing with the bytes left, rather than adding count to the position, cannot overflow,
  // because the position stays within the size. png_error does not return, so the copy is not
  // reached on a short file.
  if (count > source->bytes.size() - source->at) png_error(png, "the file ends early");
  std::memcpy(out, source->bytes.data() + source->at, count);
  source->at += count;
}

}  // namespace

// An empty answer means the picture fits; otherwise the text is the reason to show, and the first
// limit hit is the one named.
std::string CheckPngHolds(const Picture& picture) {
  const standin::Document& d = picture.document;
  if (d.bitsPerSample == 32) return "PNG cannot hold 32-bit float samples; write a .tif file";
  if (picture.mode != Mode::grey && picture.mode != Mode::rgb) {
    return std::string("PNG cannot hold ") + ModeName(picture.mode) + " pictures; write a .tif file";
  }
  if (picture.extras.size() > 1) {
    return "PNG holds at most one alpha plane, this picture has " + std::to_string(picture.extras.size()) +
           " extra planes; write a .tif file";
  }
  return "";
}

std::string ReadPng(Bytes bytes, Picture& picture) {
  PngErrors errors;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &errors, OnPngError, OnPngWarning);
  if (!png) return "out of memory";
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return "out of memory";
  }
  // Everything a jump could leave behind lives outside this frame's locals.
  auto pixels = std::make_unique<std::vector<png_byte>>();
  // Both pointers are set before setjmp and not reassigned afterwards, so they hold their values
  // after a jump. What changes later is the vectors on the heap, which are still freed on return.
  auto rows = std::make_unique<std::vector<png_bytep>>();
  // The first pass gets 0 and goes on; an error in a later libpng call comes back here with 1.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return "corrupt PNG file: " + errors.message;
  }
  PngSource source{bytes};
  png_set_read_fn(png, &source, ReadPngBytes);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  // The sides are checked while still unsigned and before the pixel buffer is sized from them, so
  // the later casts to 32-bit signed keep their values.
  if (width > std::uint32_t(kMaxSide) || height > std::uint32_t(kMaxSide)) {
    png_destroy_read_struct(&png, &info, nullptr);
    return std::to_string(width) + " x " + std::to_string(height) + " is larger than the host's " +
           std::to_string(kMaxSide) + " x " + std::to_string(kMaxSide);
  }
  // Every PNG becomes the mode it shows: a palette becomes RGB, 1, 2 and
  // 4-bit grey becomes 8-bit, and transparency (tRNS) an alpha plane.
  png_set_expand(png);
  // This has to precede png_read_update_info; with it, png_read_image makes the passes an
  // interlaced file needs and leaves complete rows.
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // Depth, channels and row size are read after the update so that they describe the expanded
  // rows. A 4-bit palette file with transparency reports 8 bits and 4 channels here.
  const int bitDepth = png_get_bit_depth(png, info);
  const int channels = png_get_channels(png, info);
  const Mode mode = (png_get_color_type(png, info) & PNG_COLOR_MASK_COLOR) ? Mode::rgb : Mode::grey;
  const std::size_t rowBytes = png_get_rowbytes(png, info);
  pixels->resize(rowBytes * height);
  rows->resize(height);
  for (png_uint_32 y = 0; y < height; ++y) (*rows)[y] = pixels->data() + y * rowBytes;
  png_read_image(png, rows->data());
  // Reads on to the end of the file's chunks, so damage after the pixels can still fail the whole
  // read.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);

  const int modePlanes = mode == Mode::rgb ? 3 : 1;
  picture.mode = mode;
  picture.modePlanes = modePlanes;
  // One channel beyond the mode's own is alpha: grey has 1 or 2 channels and RGB 3 or 4, so this
  // makes none or one extra plane.
  picture.extras.assign(std::size_t(channels - modePlanes), ExtraKind::unassociatedAlpha);
  standin::Document& d = picture.document;
  d.width = std::int32_t(width);
  d.height = std::int32_t(height);
  d.planes = channels;
  d.bitsPerSample = bitDepth;
  d.colorMode = ColorModeCode(mode);
  d.rowStride = d.width * (bitDepth / 8);
  AllocateSamples(d);
  for (std::int32_t y = 0; y < d.height; ++y) {
    const png_byte* src = (*rows)[std::size_t(y)];
    for (int c = 0; c < channels; ++c) {
      if (bitDepth == 8) {
        std::uint8_t* dst = d.Row(c, y);
        // Picks one channel out of the interleaved row: with 4 channels, pixel 2 of channel 1 is
        // byte 2 * 4 + 1 = 9.
        for (std::int32_t x = 0; x < d.width; ++x) dst[x] = src[std::size_t(x) * channels + c];
      } else {
        std::uint16_t* dst = Row16(d, c, y);
        for (std::int32_t x = 0; x < d.width; ++x) {
          const png_byte* s = src + (std::size_t(x) * channels + c) * 2;
          // PNG stores the high byte first: 0x12 then 0x34 becomes 0x1234, whatever the byte order
          // of the machine.
          dst[x] = std::uint16_t(s[0] << 8 | s[1]);
        }
      }
    }
  }
  return "";
}

std::string WritePng(std::FILE* file, const Picture& picture, const PngEncoding& encoding) {
  const standin::Document& d = picture.document;
  const int channels = d.planes;
  // Alpha is inferred from the plane count alone: 4 planes in RGB, 2 in grey.
  const int colorType = picture.mode == Mode::rgb ? (channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB)
                                                  : (channels == 2 ? PNG_COLOR_TYPE_GRAY_ALPHA : PNG_COLOR_TYPE_GRAY);

  PngErrors errors;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &errors, OnPngError, OnPngWarning);
  if (!png) return "out of memory";
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return "out of memory";
  }
  // Covers the header calls below; WritePngImageData runs after the struct is gone and reports by
  // its return value.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return "cannot write PNG: " + errors.message;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, png_uint_32(d.width), png_uint_32(d.height), d.bitsPerSample, colorType, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_destroy_write_struct(&png, &info);
  // libpng deflates the rows on one thread; they go past it, in bands on many.
  std::string problem = WritePngImageData(file, picture, encoding);
  // A cancellation is passed on without the prefix so that callers can still compare it with
  // kCancelled.
  return problem.empty() || problem == kCancelled ? problem : "cannot write PNG: " + problem;
}

}  // namespace orvel
