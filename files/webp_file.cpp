// WebP through libwebp: RGB with or without alpha at 8 bits, lossless unless
// a quality is given. WebP has no grey mode: grey is written as RGB.
// Metadata in the container's chunks (libwebpmux): the ICC profile (ICCP),
// Exif (EXIF) and XMP, which also holds orvel's recipe.
#include <webp/decode.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "files/image_files.h"
#include "files/xmp_recipe.h"

namespace orvel {

namespace {

// The format's 14-bit sides.
constexpr std::int32_t kMaxWebpSide = WEBP_MAX_DIMENSION;

// Only the header check in ReadWebp has a status to put through here. The decoding calls there
// answer just a null pointer, so their failure gets a fixed text.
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

// Frees the pixel buffers that hang off the struct, not the struct itself, so a unique_ptr with
// this deleter can guard a WebPPicture on the stack. WriterClear and DataClear work the same way,
// while WebpFree and MuxDelete release the object they are given.
struct PictureFree {
  void operator()(WebPPicture* p) const { WebPPictureFree(p); }
};

struct WriterClear {
  void operator()(WebPMemoryWriter* w) const { WebPMemoryWriterClear(w); }
};

struct MuxDelete {
  void operator()(WebPMux* m) const { WebPMuxDelete(m); }
};

struct DataClear {
  void operator()(WebPData* d) const { WebPDataClear(d); }
};

// The length is given because a string_view made from the bare literal would stop at the first
// zero byte and hold 4 characters instead of 6.
constexpr std::string_view kExifName{"Exif\0\0", 6};

// The container's metadata chunks, where the file has them.
void ReadWebpMetadata(Bytes bytes, Metadata& m) {
  const WebPData data{bytes.data(), bytes.size()};
  // The 0 asks libwebpmux not to copy the file, so `bytes` has to outlive `mux`. The chunks
  // fetched below are views as well, which is why each is copied into the metadata before
  // returning.
  std::unique_ptr<WebPMux, MuxDelete> mux(WebPMuxCreate(&data, 0));
  // A container that cannot be parsed is no error: the picture is kept, without metadata.
  if (!mux) return;
  WebPData chunk;
  if (WebPMuxGetChunk(mux.get(), "ICCP", &chunk) == WEBP_MUX_OK) m.icc.assign(chunk.bytes, chunk.bytes + chunk.size);
  if (WebPMuxGetChunk(mux.get(), "EXIF", &chunk) == WEBP_MUX_OK) {
    // Some writers keep JPEG's name before the block.
    std::string_view exif(reinterpret_cast<const char*>(chunk.bytes), chunk.size);
    // A chunk shorter than the name is no trouble, as substr then gives what there is and the
    // comparison fails. A chunk of "Exif", two zero bytes and "II*" loses 6 bytes and starts at
    // "II*".
    if (exif.substr(0, kExifName.size()) == kExifName) exif.remove_prefix(kExifName.size());
    m.exif.assign(exif.begin(), exif.end());
  }
  // Chunk names are four characters long, so the space at the end belongs to the name.
  if (WebPMuxGetChunk(mux.get(), "XMP ", &chunk) == WEBP_MUX_OK) {
    TextItem xmp;
    xmp.key = kXmpKeyword;
    xmp.value.assign(reinterpret_cast<const char*>(chunk.bytes), chunk.size);
    xmp.international = true;
    TakeRecipe(xmp.value, m.recipe);
    // Tested only after TakeRecipe has had the value, so that no empty item enters the text list.
    if (!xmp.value.empty()) m.text.push_back(std::move(xmp));
  }
}

// The encoded picture with the metadata chunks around it. Other text items
// than XMP have no place in WebP.
host::Problem WriteWithMetadata(std::FILE* file, const WebPMemoryWriter& image, const Metadata& m) {
  // Stays null when the picture has no XMP item; of several, the last one wins.
  const std::string* xmpItem = nullptr;
  for (const TextItem& item : m.text) xmpItem = item.key == kXmpKeyword ? &item.value : xmpItem;
  const std::string xmp = XmpAlwaysWithRecipe(xmpItem, m.recipe);
  const std::uint8_t* bytes = image.mem;
  std::size_t size = image.size;
  std::unique_ptr<WebPMux, MuxDelete> mux;
  WebPData assembled;
  // Must come before the owner below: an early return clears `assembled`, which is harmless only
  // once its pointer is null.
  WebPDataInit(&assembled);
  std::unique_ptr<WebPData, DataClear> assembledOwner(&assembled);
  // Without any metadata the encoder's bytes go out as they are, with no container built around
  // them.
  if (!m.icc.empty() || !m.exif.empty() || !xmp.empty()) {
    mux.reset(WebPMuxNew());
    if (!mux) return "cannot write WebP: out of memory";
    const WebPData picture{image.mem, image.size};
    const WebPData icc{m.icc.data(), m.icc.size()};
    const WebPData exif{m.exif.data(), m.exif.size()};
    const WebPData xmpData{reinterpret_cast<const std::uint8_t*>(xmp.data()), xmp.size()};
    bool ok = WebPMuxSetImage(mux.get(), &picture, 0) == WEBP_MUX_OK;
    // Empty chunks are left out, and after a first failure `ok` keeps the rest from being set. The
    // 0 again means no copy: `image`, `m` and `xmp` have to stay alive until the container is
    // assembled.
    for (const auto& [name, chunk] : {std::pair{"ICCP", &icc}, std::pair{"EXIF", &exif}, std::pair{"XMP ", &xmpData}}) {
      if (ok && chunk->size > 0) ok = WebPMuxSetChunk(mux.get(), name, chunk, 0) == WEBP_MUX_OK;
    }
    if (!ok || WebPMuxAssemble(mux.get(), &assembled) != WEBP_MUX_OK) {
      return "cannot write WebP: the metadata does not fit the container";
    }
    bytes = assembled.bytes;
    size = assembled.size;
  }
  if (std::fwrite(bytes, 1, size, file) != size) return std::string("cannot write WebP: ") + std::strerror(errno);
  return {};
}

}  // namespace

// WriteWebp relies on these limits without testing them again: it reads one byte per sample,
// treats every mode but RGB as grey, and takes only the first extra plane.
host::Problem CheckWebpHolds(const Picture& picture) {
  const host::Document& d = picture.document;
  if (d.bitsPerSample != 8) {
    return "WebP holds only 8-bit samples, not " + std::to_string(d.bitsPerSample) + "-bit";
  }
  if (picture.mode != Mode::grey && picture.mode != Mode::rgb) {
    return std::string("WebP cannot hold ") + ModeName(picture.mode) + " pictures";
  }
  if (picture.extras.size() > 1) {
    return "WebP holds at most one alpha plane, this picture has " + std::to_string(picture.extras.size()) +
           " extra planes";
  }
  if (d.width > kMaxWebpSide || d.height > kMaxWebpSide) {
    return "WebP holds at most " + std::to_string(kMaxWebpSide) + " x " + std::to_string(kMaxWebpSide) + " pixels";
  }
  return {};
}

// Size and alpha come from the header, so the budget is checked before any pixel is decoded.
// `picture` is first changed after decoding has succeeded, so a returned problem leaves it as it
// was.
host::Problem ReadWebp(Bytes bytes, Picture& picture, const MemoryBudget& budget) {
  WebPBitstreamFeatures features;
  VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &features);
  if (status != VP8_STATUS_OK) return std::string("corrupt WebP file: ") + DecodeStatusText(status);
  if (features.has_animation) return "animated WebP files are not supported";
  const std::int32_t planes = features.has_alpha ? 4 : 3;
  // Lossless WebP repeats earlier pixels at any length: no bound on what a
  // file of this size can hold, only the budget. libwebp decodes into one
  // interleaved buffer first.
  const Claim claim{std::uint64_t(features.width), std::uint64_t(features.height), std::uint64_t(planes), 8};
  // The last argument counts the samples a second time, because the interleaved buffer lives on
  // while the planes are filled. 1000 x 1000 pixels with alpha take 4,000,000 bytes in each.
  if (host::Problem problem = CheckBudget(claim, budget, claim.SampleBytes())) return problem;
  int width = 0, height = 0;
  std::unique_ptr<std::uint8_t, WebpFree> pixels(features.has_alpha
                                                     ? WebPDecodeRGBA(bytes.data(), bytes.size(), &width, &height)
                                                     : WebPDecodeRGB(bytes.data(), bytes.size(), &width, &height));
  if (!pixels) return "corrupt WebP file: bad data";
  picture.metadata = {};
  ReadWebpMetadata(bytes, picture.metadata);
  picture.mode = Mode::rgb;
  picture.modePlanes = 3;
  // Four planes give one extra, three give none. libwebp's RGBA output is not premultiplied, hence
  // the unassociated kind.
  picture.extras.assign(std::size_t(planes - 3), ExtraKind::unassociatedAlpha);
  host::Document& d = picture.document;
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
      // With 4 planes, the alpha (p = 3) of the pixel at x = 2 is src[11].
      for (std::int32_t x = 0; x < width; ++x) out[x] = src[std::size_t(x) * planes + p];
    }
  }
  return {};
}

host::Problem WriteWebp(std::FILE* file, const Picture& picture, std::optional<int> quality) {
  const host::Document& d = picture.document;
  WebPConfig config;
  if (!WebPConfigInit(&config)) return "cannot write WebP: libwebp version mismatch";
  // WebPConfigInit leaves the configuration lossy, so a quality is all that case needs to set.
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
      // Grey reads plane 0 three times. Alpha is the plane after the mode's own, so plane 3 for an
      // RGB picture.
      const std::int32_t plane = c < 3 ? (picture.mode == Mode::rgb ? c : 0) : picture.modePlanes;
      const std::uint8_t* in = d.Row(plane, y);
      for (std::int32_t x = 0; x < d.width; ++x) out[std::size_t(x) * channels + c] = in[x];
    }
  }
  WebPPicture pic;
  if (!WebPPictureInit(&pic)) return "cannot write WebP: libwebp version mismatch";
  std::unique_ptr<WebPPicture, PictureFree> picOwner(&pic);
  // Has to be set between WebPPictureInit, which resets it, and the import, which looks at it to
  // choose the pixel format. Left at 0, the import would convert to YUV and lose colour before the
  // lossless encoder ran.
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
  // The encoder appends its output to `writer` through this pointer, so `writer` must outlive
  // WebPEncode. The whole file is gathered in memory because WriteWithMetadata needs it complete
  // to wrap it.
  pic.custom_ptr = &writer;
  if (!WebPEncode(&config, &pic)) return std::string("cannot write WebP: ") + EncodeErrorText(pic.error_code);
  return WriteWithMetadata(file, writer, picture.metadata);
}

}  // namespace orvel
