// WebP through libwebp: RGB with or without alpha at 8 bits, lossless unless
// a quality is given. WebP has no grey mode: grey is written as RGB.
#include <webp/decode.h>
#include <webp/encode.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "image_files.h"

namespace orvel {

namespace {

// The format's 14-bit sides.
constexpr std::int32_t kMaxWebpSide = WEBP_MAX_DIMENSION;

const char* DecodeStatusText(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY:
      return "out of memory";
    case VP8_STATUS_UNSUPPORTED_FEATURE:
      return "a feature libwebp does not support";
    case VP8_STATUS_NOT_ENOUGH_DATA:
      return "the file ends early";
    default:
      return "bad data";
  }
}

const char* EncodeErrorText(WebPEncodingError error) {
  switch (error) {
    case VP8_ENC_ERROR_OUT_OF_MEMORY:
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY:
      return "out of memory";
    case VP8_ENC_ERROR_BAD_DIMENSION:
      return "the picture is too large for WebP";
    case VP8_ENC_ERROR_FILE_TOO_BIG:
      return "the picture makes a file larger than WebP's 4 GB";
    default:
      return "the encoder failed";
  }
}

struct WebpFree {
  void operator()(std::uint8_t* p) const { WebPFree(p); }
};

struct PictureFree {
  void operator()(WebPPicture* p) const { WebPPictureFree(p); }
};

struct WriterClear {
  void operator()(WebPMemoryWriter* w) const { WebPMemoryWriterClear(w); }
};

}  // namespace

std::string CheckWebpHolds(const Picture& picture) {
  const standin::Document& d = picture.document;
  if (d.bitsPerSample != 8) {
    return "WebP holds only 8-bit samples, not " + std::to_string(d.bitsPerSample) +
           "-bit; write a .png, .tif or .exr file";
  }
  if (picture.mode != Mode::grey && picture.mode != Mode::rgb) {
    return std::string("WebP cannot hold ") + ModeName(picture.mode) + " pictures; write a .tif file";
  }
  if (picture.extras.size() > 1) {
    return "WebP holds at most one alpha plane, this picture has " + std::to_string(picture.extras.size()) +
           " extra planes; write a .tif file";
  }
  if (d.width > kMaxWebpSide || d.height > kMaxWebpSide) {
    return "WebP holds at most " + std::to_string(kMaxWebpSide) + " x " + std::to_string(kMaxWebpSide) +
           " pixels; write a .png or .tif file";
  }
  return "";
}

std::string ReadWebp(Bytes bytes, Picture& picture, const MemoryBudget& budget) {
  WebPBitstreamFeatures features;
  VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &features);
  if (status != VP8_STATUS_OK) return std::string("corrupt WebP file: ") + DecodeStatusText(status);
  if (features.has_animation) return "animated WebP files are not supported";
  const std::int32_t planes = features.has_alpha ? 4 : 3;
  // Lossless WebP repeats earlier pixels at any length: no bound on what a
  // file of this size can hold, only the budget. libwebp decodes into one
  // interleaved buffer first.
  const Claim claim{std::uint64_t(features.width), std::uint64_t(features.height), std::uint64_t(planes), 8};
  if (std::string problem = CheckBudget(claim, budget, claim.SampleBytes()); !problem.empty()) return problem;
  int width = 0, height = 0;
  std::unique_ptr<std::uint8_t, WebpFree> pixels(features.has_alpha
                                                     ? WebPDecodeRGBA(bytes.data(), bytes.size(), &width, &height)
                                                     : WebPDecodeRGB(bytes.data(), bytes.size(), &width, &height));
  if (!pixels) return "corrupt WebP file: bad data";
  picture.mode = Mode::rgb;
  picture.modePlanes = 3;
  picture.extras.assign(std::size_t(planes - 3), ExtraKind::unassociatedAlpha);
  standin::Document& d = picture.document;
  d.width = width;
  d.height = height;
  d.planes = planes;
  d.bitsPerSample = 8;
  d.colorMode = ColorModeCode(Mode::rgb);
  d.rowStride = width;
  AllocateSamples(d);
  for (std::int32_t y = 0; y < height; ++y) {
    const std::uint8_t* src = pixels.get() + std::size_t(y) * width * planes;
    for (std::int32_t p = 0; p < planes; ++p) {
      std::uint8_t* out = d.Row(p, y);
      for (std::int32_t x = 0; x < width; ++x) out[x] = src[std::size_t(x) * planes + p];
    }
  }
  return "";
}

std::string WriteWebp(std::FILE* file, const Picture& picture, std::optional<int> quality) {
  const standin::Document& d = picture.document;
  WebPConfig config;
  if (!WebPConfigInit(&config)) return "cannot write WebP: libwebp version mismatch";
  if (quality) {
    config.quality = float(*quality);
  } else {
    config.lossless = 1;
    // Samples under transparent pixels are kept as they are.
    config.exact = 1;
  }
  // Grey goes in as equal red, green and blue; alpha follows the colour.
  const bool alpha = !picture.extras.empty();
  const std::int32_t channels = alpha ? 4 : 3;
  std::vector<std::uint8_t> interleaved(std::size_t(d.width) * d.height * channels);
  for (std::int32_t y = 0; y < d.height; ++y) {
    std::uint8_t* out = interleaved.data() + std::size_t(y) * d.width * channels;
    for (std::int32_t c = 0; c < channels; ++c) {
      const std::int32_t plane = c < 3 ? (picture.mode == Mode::rgb ? c : 0) : picture.modePlanes;
      const std::uint8_t* in = d.Row(plane, y);
      for (std::int32_t x = 0; x < d.width; ++x) out[std::size_t(x) * channels + c] = in[x];
    }
  }
  WebPPicture pic;
  if (!WebPPictureInit(&pic)) return "cannot write WebP: libwebp version mismatch";
  std::unique_ptr<WebPPicture, PictureFree> picOwner(&pic);
  pic.use_argb = config.lossless;
  pic.width = d.width;
  pic.height = d.height;
  const int stride = d.width * channels;
  const int imported = alpha ? WebPPictureImportRGBA(&pic, interleaved.data(), stride)
                             : WebPPictureImportRGB(&pic, interleaved.data(), stride);
  if (!imported) return "cannot write WebP: out of memory";
  interleaved = {};
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  std::unique_ptr<WebPMemoryWriter, WriterClear> writerOwner(&writer);
  pic.writer = WebPMemoryWrite;
  pic.custom_ptr = &writer;
  if (!WebPEncode(&config, &pic)) return std::string("cannot write WebP: ") + EncodeErrorText(pic.error_code);
  if (std::fwrite(writer.mem, 1, writer.size, file) != writer.size) {
    return std::string("cannot write WebP: ") + std::strerror(errno);
  }
  return "";
}

}  // namespace orvel
