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

#include "image_files.h"

namespace orvel {

namespace {

// The format's 14-bit sides.
constexpr std::int32_t kMaxWebpSide = WEBP_MAX_DIMENSION;

// Gives ReadWebp the tail of its message when the header check fails. A broken bitstream and the
// remaining codes fall through to "bad data".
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

// Words for the error code WebPEncode leaves in the picture. Codes not listed, such as the one for
// an invalid configuration, come out as "the encoder failed".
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

// Pixels from WebPDecodeRGB and WebPDecodeRGBA come from libwebp's allocator, so they go back
// through WebPFree and not delete.
struct WebpFree {
  void operator()(std::uint8_t* p) const { WebPFree(p); }
};

// The WebPPicture itself lives on WriteWebp's stack; this releases just the pixel buffers libwebp
// hung on it. The deleters for the memory writer and WebPData work the same way.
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

// The recipe is an rdf:Description of its own in the XMP packet, under
// orvel's namespace, so that XMP tools show it ("orvel:recipe") and keep it.
// It goes into the input's packet before its end, or into a packet of its
// own; a reader takes it out again exactly as it was written.
constexpr std::string_view kXmpHead =
    "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
    "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n";
constexpr std::string_view kXmpTail = "</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>";
constexpr std::string_view kRdfEnd = "</rdf:RDF>";
constexpr std::string_view kRecipeOpen =
    "<rdf:Description rdf:about=\"\" xmlns:orvel=\"urn:orvel:xmp:1.0/\">\n<orvel:recipe>";
constexpr std::string_view kRecipeClose = "</orvel:recipe>\n</rdf:Description>\n";

// XML text: the three markup characters by name, other control characters
// than tab and newline by number.
std::string EscapeXml(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n') {
      char number[8];
      std::snprintf(number, sizeof number, "&#x%X;", unsigned(static_cast<unsigned char>(c)));
      out += number;
    } else {
      out += c;
    }
  }
  return out;
}

// The five named entities and numbers below 256 back to their characters;
// anything else stays as it is.
std::string UnescapeXml(std::string_view text) {
  static constexpr struct {
    std::string_view name;
    char c;
  } kNamed[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string out;
  while (!text.empty()) {
    bool done = false;
    if (text[0] == '&') {
      for (const auto& n : kNamed) {
        if (text.substr(0, n.name.size()) == n.name) {
          out += n.c;
          text.remove_prefix(n.name.size());
          done = true;
          break;
        }
      }
      const std::size_t end = text.find(';');
      if (!done && text.substr(0, 2) == "&#" && end != std::string_view::npos && end < 8) {
        const bool hex = text.size() > 2 && (text[2] == 'x' || text[2] == 'X');
        unsigned value = 0;
        bool digits = end > (hex ? 3u : 2u);
        for (std::size_t i = hex ? 3 : 2; i < end && digits; ++i) {
          const char c = text[i];
          const int d = c >= '0' && c <= '9'          ? c - '0'
                        : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                      : -1;
          digits = d >= 0;
          value = value * (hex ? 16 : 10) + unsigned(d);
        }
        if (digits && value < 256) {
          out += char(value);
          text.remove_prefix(end + 1);
          done = true;
        }
      }
    }
    if (!done) {
      out += text[0];
      text.remove_prefix(1);
    }
  }
  return out;
}

// The packet to write: the input's with the recipe added, or one of its own.
// A packet without an RDF end is not XMP that can take it: kept as it is,
// without the recipe.
std::string XmpWithRecipe(const std::string* xmp, const std::string& recipe) {
  if (recipe.empty()) return xmp ? *xmp : "";
  std::string block(kRecipeOpen);
  block += EscapeXml(recipe);
  block += kRecipeClose;
  if (!xmp) return std::string(kXmpHead) + block + std::string(kXmpTail);
  std::string out = *xmp;
  const std::size_t end = out.rfind(kRdfEnd);
  if (end != std::string::npos) out.insert(end, block);
  return out;
}

// Takes the recipe out of a packet; one that held nothing else is dropped.
void TakeRecipe(std::string& xmp, std::string& recipe) {
  const std::size_t open = xmp.find(kRecipeOpen);
  if (open == std::string::npos) return;
  const std::size_t start = open + kRecipeOpen.size();
  const std::size_t close = xmp.find(kRecipeClose, start);
  if (close == std::string::npos) return;
  recipe = UnescapeXml(std::string_view(xmp).substr(start, close - start));
  xmp.erase(open, close + kRecipeClose.size() - open);
  if (xmp == std::string(kXmpHead) + std::string(kXmpTail)) xmp.clear();
}

// The length is spelled out because the name ends in two zero bytes: built from the bare literal,
// the view would stop at the first and hold 4 characters instead of 6.
constexpr std::string_view kExifName{"Exif\0\0", 6};

// The container's metadata chunks, where the file has them.
void ReadWebpMetadata(Bytes bytes, Metadata& m) {
  // The mux refers to the caller's bytes without copying them (the 0), and the chunks it hands out
  // are borrowed, so each is copied into `m` before the mux goes. A container the mux cannot parse
  // just leaves the metadata empty; the pixels are still read.
  const WebPData data{bytes.data(), bytes.size()};
  std::unique_ptr<WebPMux, MuxDelete> mux(WebPMuxCreate(&data, 0));
  if (!mux) return;
  WebPData chunk;
  if (WebPMuxGetChunk(mux.get(), "ICCP", &chunk) == WEBP_MUX_OK) m.icc.assign(chunk.bytes, chunk.bytes + chunk.size);
  if (WebPMuxGetChunk(mux.get(), "EXIF", &chunk) == WEBP_MUX_OK) {
    // Some writers keep JPEG's name before the block.
    std::string_view exif(reinterpret_cast<const char*>(chunk.bytes), chunk.size);
    // A block shorter than 6 bytes is safe here: substr cuts to what there is, and the comparison
    // fails.
    if (exif.substr(0, kExifName.size()) == kExifName) exif.remove_prefix(kExifName.size());
    m.exif.assign(exif.begin(), exif.end());
  }
  if (WebPMuxGetChunk(mux.get(), "XMP ", &chunk) == WEBP_MUX_OK) {
    TextItem xmp;
    xmp.key = kXmpKeyword;
    xmp.value.assign(reinterpret_cast<const char*>(chunk.bytes), chunk.size);
    xmp.international = true;
    // Works on the text before it is stored, so a packet left empty by this adds no text item.
    TakeRecipe(xmp.value, m.recipe);
    if (!xmp.value.empty()) m.text.push_back(std::move(xmp));
  }
}

// The encoded picture with the metadata chunks around it. Other text items
// than XMP have no place in WebP.
[[nodiscard]] std::string WriteWithMetadata(std::FILE* file, const WebPMemoryWriter& image, const Metadata& m) {
  const std::string* xmpItem = nullptr;
  // With several XMP items the last one wins; with none the pointer stays null.
  for (const TextItem& item : m.text) xmpItem = item.key == kXmpKeyword ? &item.value : xmpItem;
  const std::string xmp = XmpWithRecipe(xmpItem, m.recipe);
  const std::uint8_t* bytes = image.mem;
  std::size_t size = image.size;
  std::unique_ptr<WebPMux, MuxDelete> mux;
  WebPData assembled;
  // Cleared up front because the owner below frees it on every return, including those where
  // nothing was assembled.
  WebPDataInit(&assembled);
  std::unique_ptr<WebPData, DataClear> assembledOwner(&assembled);
  // Without metadata the encoder's output is written as it is, with no mux at all.
  if (!m.icc.empty() || !m.exif.empty() || !xmp.empty()) {
    mux.reset(WebPMuxNew());
    if (!mux) return "cannot write WebP: out of memory";
    const WebPData picture{image.mem, image.size};
    const WebPData icc{m.icc.data(), m.icc.size()};
    const WebPData exif{m.exif.data(), m.exif.size()};
    const WebPData xmpData{reinterpret_cast<const std::uint8_t*>(xmp.data()), xmp.size()};
    // The 0 here and below means the mux borrows the data: the image, `m` and `xmp` must all
    // outlive WebPMuxAssemble, which makes a buffer of its own.
    bool ok = WebPMuxSetImage(mux.get(), &picture, 0) == WEBP_MUX_OK;
    // Chunk names are exactly four characters, hence the space in "XMP ". Empty chunks are left
    // out, and after one failure the rest are skipped.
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
  return "";
}

}  // namespace

// Answers "" if the picture fits, else the first limit it breaks. A side of 16383 passes, 16384
// does not. WriteWebp does not repeat these checks.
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
  // Must come before decoding, since the header alone can ask for a huge allocation.
  if (std::string problem = CheckBudget(claim, budget, claim.SampleBytes()); !problem.empty()) return problem;
  int width = 0, height = 0;
  std::unique_ptr<std::uint8_t, WebpFree> pixels(features.has_alpha
                                                     ? WebPDecodeRGBA(bytes.data(), bytes.size(), &width, &height)
                                                     : WebPDecodeRGB(bytes.data(), bytes.size(), &width, &height));
  if (!pixels) return "corrupt WebP file: bad data";
  // Up to here a failure leaves `picture` untouched.
  picture.metadata = {};
  ReadWebpMetadata(bytes, picture.metadata);
  picture.mode = Mode::rgb;
  picture.modePlanes = 3;
  // One alpha plane or none: 4 - 3 = 1, 3 - 3 = 0.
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
    // Splits interleaved pixels into planes. At width 100 with 4 planes, row 2 starts at byte 800,
    // and the alpha of x = 5 is at 800 + 5 * 4 + 3 = 823.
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
    // A quality selects lossy coding. The number is not checked here; WebPEncode refuses a
    // configuration outside 0 to 100.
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
      // The first extra plane follows the colour planes, so alpha's index is modePlanes: 3 for
      // RGB.
      const std::int32_t plane = c < 3 ? (picture.mode == Mode::rgb ? c : 0) : picture.modePlanes;
      const std::uint8_t* in = d.Row(plane, y);
      for (std::int32_t x = 0; x < d.width; ++x) out[std::size_t(x) * channels + c] = in[x];
    }
  }
  WebPPicture pic;
  if (!WebPPictureInit(&pic)) return "cannot write WebP: libwebp version mismatch";
  std::unique_ptr<WebPPicture, PictureFree> picOwner(&pic);
  // Set before the import, which reads it to choose between ARGB, needed for lossless, and YUV for
  // lossy. The sides must be set by then too.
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
  // WebPMemoryWrite takes custom_ptr to be a WebPMemoryWriter and appends the output to it.
  pic.writer = WebPMemoryWrite;
  pic.custom_ptr = &writer;
  if (!WebPEncode(&config, &pic)) return std::string("cannot write WebP: ") + EncodeErrorText(pic.error_code);
  // The writer still owns the encoded bytes, so they are written out before it is cleared on
  // return.
  return WriteWithMetadata(file, writer, picture.metadata);
}

}  // namespace orvel
