#include <png.h>
#include <zlib.h>

#include <cmath>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <vector>

#include "files/band_pool.h"
#include "files/image_files.h"
#include "files/one_line.h"
#include "files/png_image_data.h"

namespace orvel {

namespace {

// libpng reports errors through a callback that must not return; it jumps
// back to the setjmp in the caller with the message kept here.
struct PngErrors {
  std::string message;
};

void OnPngError(png_structp png, png_const_charp text) {
  auto* errors = static_cast<PngErrors*>(png_get_error_ptr(png));
  errors->message = text ? text : "libpng error";
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// The bytes libpng has yet to read, and the stop it asks after each row.
struct PngSource {
  Bytes bytes;
  const MemoryBudget* budget = nullptr;
  std::size_t at = 0;
};

void CheckStopAfterRow(png_structp png, png_uint_32, int) {
  const auto* source = static_cast<const PngSource*>(png_get_io_ptr(png));
  if (source->budget->StopAsked()) png_error(png, kCancelled);
}

// Text, Exif and the ICC profile together: a file with more is refused,
// whatever the budget. libpng inflates a chunk whole before it keeps it.
constexpr std::uint64_t kMaxPngMetadata = std::uint64_t(64) << 20;
// What the metadata costs while it is read: libpng's copy, the picture's,
// and one chunk being inflated.
constexpr std::uint64_t kMetadataCopies = 3;

std::uint32_t Big32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// How many bytes a zlib stream inflates to, counted up to `most` (more
// answers most + 1); a broken stream counts what came before the break.
std::uint64_t InflatedSize(Bytes data, std::uint64_t most, const MemoryBudget& budget, bool& stopped) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return most + 1;
  std::vector<Bytef> scratch(std::size_t(1) << 16);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = uInt(data.size());
  std::uint64_t total = 0;
  for (int status = Z_OK; status == Z_OK && total <= most;) {
    z.next_out = scratch.data();
    z.avail_out = uInt(scratch.size());
    status = inflate(&z, Z_NO_FLUSH);
    total += scratch.size() - z.avail_out;
    if (z.avail_out == scratch.size() && status == Z_OK) break;  // no progress: the input ended
    if ((stopped = budget.StopAsked())) break;
  }
  inflateEnd(&z);
  return total;
}

// Walks the chunks before libpng reads them: a chunk that claims more than
// the rest of the file is refused before anything is sized from it, and the
// metadata chunks are inflated once to count what they hold, so that libpng
// never inflates more than the budget allows. Answers "" and the metadata's
// size, or a reason.
host::Problem CheckPngChunks(Bytes bytes, const MemoryBudget& budget, std::uint64_t& metadata) {
  metadata = 0;
  const std::uint64_t most = std::min(kMaxPngMetadata, budget.bytes / kMetadataCopies);
  for (std::size_t at = 8; at + 8 <= bytes.size();) {
    const std::uint32_t length = Big32(bytes.data() + at);
    const std::string type(reinterpret_cast<const char*>(bytes.data() + at + 4), 4);
    if (length > bytes.size() - at - 8)
      return "the file ends early: a " + OneLine(type) + " chunk claims " + std::to_string(length) + " bytes";
    const Bytes data = bytes.subspan(at + 8, length);
    at += 12 + std::size_t(length);
    if (type == "IEND") break;
    const auto after = [&data](std::size_t from, int zeros) {  // past `zeros` zero-ended fields
      std::size_t i = from;
      for (int z = 0; z < zeros && i <= data.size(); ++z) {
        while (i < data.size() && data[i] != 0) ++i;
        ++i;
      }
      return std::min(i, data.size());
    };
    bool stopped = false;
    if (type == "tEXt" || type == "eXIf") {
      metadata += length;
    } else if (type == "zTXt" || type == "iCCP") {
      const std::size_t start = std::min(after(0, 1) + 1, data.size());
      metadata += InflatedSize(data.subspan(start), most - std::min(most, metadata), budget, stopped);
    } else if (type == "iTXt") {
      const std::size_t flag = after(0, 1);
      const bool compressed = flag < data.size() && data[flag] != 0;
      const std::size_t start = after(flag + 2, 2);
      metadata += compressed ? InflatedSize(data.subspan(start), most - std::min(most, metadata), budget, stopped)
                             : data.size() - start;
    }
    if (stopped || budget.StopAsked()) return kCancelled;
    if (metadata > kMaxPngMetadata) {
      return "its text, Exif and ICC profile hold more than " + SizeText(kMaxPngMetadata) + ", more than orvel reads";
    }
    if (metadata > most) {
      budget.Refused();
      return "its text, Exif and ICC profile need more than " + SizeText(most * kMetadataCopies) +
             " in memory, more than the memory budget of " + SizeText(budget.bytes) + " (--max-memory)";
    }
  }
  return {};
}

void ReadPngBytes(png_structp png, png_bytep out, png_size_t count) {
  auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
  if (count > source->bytes.size() - source->at) png_error(png, "the file ends early");
  std::memcpy(out, source->bytes.data() + source->at, count);
  source->at += count;
}

// What libpng has read of the file's metadata, up to its end. The recipe
// orvel wrote is kept apart: it describes the input, not the output.
void ReadPngMetadata(png_structp png, png_infop info, Metadata& m) {
  png_fixed_point gamma = 0;
  if (png_get_gAMA_fixed(png, info, &gamma) && gamma > 0) m.gamma = gamma;
  Chromaticities c;
  if (png_get_cHRM_fixed(png, info, &c.whiteX, &c.whiteY, &c.redX, &c.redY, &c.greenX, &c.greenY, &c.blueX, &c.blueY)) {
    m.chromaticities = c;
  }
  int intent = 0;
  if (png_get_sRGB(png, info, &intent)) m.srgbIntent = intent;
  png_charp name = nullptr;
  int compression = 0;
  png_bytep profile = nullptr;
  png_uint_32 length = 0;
  if (png_get_iCCP(png, info, &name, &compression, &profile, &length) && profile) {
    m.icc.assign(profile, profile + length);
    m.iccName = name ? name : "";
  }
  png_uint_32 x = 0, y = 0;
  int unit = 0;
  if (png_get_pHYs(png, info, &x, &y, &unit)) {
    const bool metre = unit == PNG_RESOLUTION_METER;
    m.resolution = Resolution{metre ? x / 100.0 : x, metre ? y / 100.0 : y,
                              metre ? ResolutionUnit::centimetre : ResolutionUnit::none};
  }
  png_textp text = nullptr;
  int count = 0;
  png_get_text(png, info, &text, &count);
  for (int i = 0; i < count; ++i) {
    const png_text& t = text[i];
    const std::size_t size = t.compression >= PNG_ITXT_COMPRESSION_NONE ? t.itxt_length : t.text_length;
    std::string value(t.text ? t.text : "", t.text ? size : 0);
    if (t.key && kRecipeKeyword == std::string(t.key)) {
      m.recipe = value;
      continue;
    }
    TextItem item;
    item.key = t.key ? t.key : "";
    item.value = std::move(value);
    item.compressed = t.compression == PNG_TEXT_COMPRESSION_zTXt || t.compression == PNG_ITXT_COMPRESSION_zTXt;
    item.international = t.compression >= PNG_ITXT_COMPRESSION_NONE;
    if (item.international) {
      item.language = t.lang ? t.lang : "";
      item.translatedKey = t.lang_key ? t.lang_key : "";
    }
    m.text.push_back(std::move(item));
  }
  png_bytep exif = nullptr;
  png_uint_32 exifLength = 0;
  if (png_get_eXIf_1(png, info, &exifLength, &exif) && exif) m.exif.assign(exif, exif + exifLength);
}

// Hands libpng the picture's metadata and recipe before it writes the header.

// What PNG takes as a text keyword: 1 to 79 Latin-1 letters and spaces,
// without spaces at either end or two in a row. A file read may hold others.
bool IsPngKeyword(const std::string& key) {
  if (key.empty() || key.size() > 79 || key.front() == ' ' || key.back() == ' ') return false;
  for (std::size_t i = 0; i < key.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(key[i]);
    if (c < 32 || (c > 126 && c < 161) || (c == ' ' && key[i + 1] == ' ')) return false;
  }
  return true;
}

void SetPngMetadata(png_structp png, png_infop info, const Metadata& m) {
  // A profile libpng finds unfit is left out with a warning, not an error.
  png_set_benign_errors(png, 1);
  if (m.gamma) png_set_gAMA_fixed(png, info, *m.gamma);
  if (const auto& c = m.chromaticities) {
    png_set_cHRM_fixed(png, info, c->whiteX, c->whiteY, c->redX, c->redY, c->greenX, c->greenY, c->blueX, c->blueY);
  }
  if (m.srgbIntent) png_set_sRGB(png, info, *m.srgbIntent);
  if (!m.icc.empty()) {
    png_set_iCCP(png, info, m.iccName.empty() ? "ICC profile" : m.iccName.c_str(), PNG_COMPRESSION_TYPE_BASE,
                 m.icc.data(), png_uint_32(m.icc.size()));
  }
  if (m.resolution) {
    const Resolution& r = *m.resolution;
    const double toMetre = r.unit == ResolutionUnit::inch         ? 100.0 / 2.54
                           : r.unit == ResolutionUnit::centimetre ? 100.0
                                                                  : 1.0;
    png_set_pHYs(png, info, png_uint_32(std::lround(r.x * toMetre)), png_uint_32(std::lround(r.y * toMetre)),
                 r.unit == ResolutionUnit::none ? PNG_RESOLUTION_UNKNOWN : PNG_RESOLUTION_METER);
  }
  std::vector<png_text> text;
  auto add = [&text](const std::string& key, const std::string& value, int compression, const TextItem* item) {
    png_text t{};
    t.compression = compression;
    t.key = const_cast<png_charp>(key.c_str());
    t.text = const_cast<png_charp>(value.c_str());
    t.text_length = value.size();
    if (item && item->international) {
      t.itxt_length = value.size();
      t.lang = const_cast<png_charp>(item->language.c_str());
      t.lang_key = const_cast<png_charp>(item->translatedKey.c_str());
    }
    text.push_back(t);
  };
  for (const TextItem& item : m.text) {
    if (!IsPngKeyword(item.key)) continue;  // one libpng would refuse to write
    const int compression = item.international
                                ? (item.compressed ? PNG_ITXT_COMPRESSION_zTXt : PNG_ITXT_COMPRESSION_NONE)
                                : (item.compressed ? PNG_TEXT_COMPRESSION_zTXt : PNG_TEXT_COMPRESSION_NONE);
    add(item.key, item.value, compression, &item);
  }
  const std::string recipeKey = kRecipeKeyword;
  if (!m.recipe.empty()) add(recipeKey, m.recipe, PNG_TEXT_COMPRESSION_NONE, nullptr);
  if (!text.empty()) png_set_text(png, info, text.data(), int(text.size()));
  if (!m.exif.empty()) png_set_eXIf_1(png, info, png_uint_32(m.exif.size()), const_cast<png_bytep>(m.exif.data()));
}

}  // namespace

host::Problem CheckPngHolds(const Picture& picture) {
  const host::Document& d = picture.document;
  if (d.bitsPerSample == 32) return "PNG cannot hold 32-bit float samples";
  if (picture.mode != Mode::grey && picture.mode != Mode::rgb) {
    return std::string("PNG cannot hold ") + ModeName(picture.mode) + " pictures";
  }
  if (picture.extras.size() > 1) {
    return "PNG holds at most one alpha plane, this picture has " + std::to_string(picture.extras.size()) +
           " extra planes";
  }
  return {};
}

namespace {

// The decoded rows, interleaved and 16-bit samples big-endian, into the
// picture's planes.
void SpreadRows(const std::vector<png_bytep>& rows, Mode mode, int channels, int bitDepth, std::int32_t width,
                Picture& picture) {
  const int modePlanes = mode == Mode::rgb ? 3 : 1;
  picture.mode = mode;
  picture.modePlanes = modePlanes;
  picture.extras.assign(std::size_t(channels - modePlanes), ExtraKind::unassociatedAlpha);
  host::Document& d = picture.document;
  d.width = width;
  d.height = std::int32_t(rows.size());
  d.planes = channels;
  d.bitsPerSample = bitDepth;
  d.colorMode = ColorModeCode(mode);
  d.rowStride = d.width * (bitDepth / 8);
  AllocateSamples(d);
  for (std::int32_t y = 0; y < d.height; ++y) {
    const png_byte* src = rows[std::size_t(y)];
    for (int c = 0; c < channels; ++c) {
      if (bitDepth == 8) {
        std::uint8_t* dst = d.Row(c, y);
        for (std::int32_t x = 0; x < d.width; ++x) dst[x] = src[std::size_t(x) * channels + c];
      } else {
        std::uint16_t* dst = Row16(d, c, y);
        for (std::int32_t x = 0; x < d.width; ++x) {
          const png_byte* s = src + (std::size_t(x) * channels + c) * 2;
          dst[x] = std::uint16_t(s[0] << 8 | s[1]);
        }
      }
    }
  }
}

}  // namespace

host::Problem ReadPng(Bytes bytes, Picture& picture, const MemoryBudget& budget) {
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
  auto rows = std::make_unique<std::vector<png_bytep>>();
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return errors.message == kCancelled ? errors.message : "corrupt PNG file: " + errors.message;
  }
  std::uint64_t metadataBytes = 0;
  if (const host::Problem problem = CheckPngChunks(bytes, budget, metadataBytes)) {
    png_destroy_read_struct(&png, &info, nullptr);
    return problem.reason == kCancelled ? problem : "corrupt PNG file: " + problem.reason;
  }
  PngSource source{bytes, &budget};
  png_set_read_fn(png, &source, ReadPngBytes);
  png_set_read_status_fn(png, CheckStopAfterRow);
  // libpng's own bounds, which the chunks were checked against above: the
  // host's sides, and a chunk inflated as large as the metadata may be.
  png_set_user_limits(png, std::uint32_t(kMaxSide), std::uint32_t(kMaxSide));
  png_set_chunk_malloc_max(png, png_alloc_size_t(kMaxPngMetadata + 1));
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
  // Mutated inputs rarely keep their checksums: the fuzzer gets past them.
  png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
#ifdef PNG_IGNORE_ADLER32
  png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
#endif
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  if (width > std::uint32_t(kMaxSide) || height > std::uint32_t(kMaxSide)) {
    png_destroy_read_struct(&png, &info, nullptr);
    return std::to_string(width) + " x " + std::to_string(height) + " is larger than the host's " +
           std::to_string(kMaxSide) + " x " + std::to_string(kMaxSide);
  }
  // The rows as the file codes them: a filter byte, then packed samples.
  const std::uint64_t codedRow =
      1 + (std::uint64_t(width) * std::uint64_t(png_get_bit_depth(png, info)) * png_get_channels(png, info) + 7) / 8;
  // Every PNG becomes the mode it shows: a palette becomes RGB, 1, 2 and
  // 4-bit grey becomes 8-bit, and transparency (tRNS) an alpha plane.
  png_set_expand(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const int bitDepth = png_get_bit_depth(png, info);
  const int channels = png_get_channels(png, info);
  const Mode mode = (png_get_color_type(png, info) & PNG_COLOR_MASK_COLOR) ? Mode::rgb : Mode::grey;
  const std::size_t rowBytes = png_get_rowbytes(png, info);
  // Deflate makes at most 1032 bytes of each byte it is given. The rows are
  // read whole before they are spread over the planes.
  constexpr std::uint64_t kDeflateExpansion = 1032;
  if (host::Problem problem =
          CheckClaim({width, height, std::uint64_t(channels), bitDepth}, codedRow * height, bytes.size(),
                     kDeflateExpansion, budget, std::uint64_t(rowBytes) * height + kMetadataCopies * metadataBytes)) {
    png_destroy_read_struct(&png, &info, nullptr);
    return problem;
  }
  pixels->resize(rowBytes * height);
  rows->resize(height);
  for (png_uint_32 y = 0; y < height; ++y) (*rows)[y] = pixels->data() + y * rowBytes;
  png_read_image(png, rows->data());
  png_read_end(png, info);
  ReadPngMetadata(png, info, picture.metadata);
  png_destroy_read_struct(&png, &info, nullptr);

  SpreadRows(*rows, mode, channels, bitDepth, std::int32_t(width), picture);
  return {};
}

host::Problem WritePng(std::FILE* file, const Picture& picture, const PngEncoding& encoding) {
  const host::Document& d = picture.document;
  const int channels = d.planes;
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
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return "cannot write PNG: " + errors.message;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, png_uint_32(d.width), png_uint_32(d.height), d.bitsPerSample, colorType, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  SetPngMetadata(png, info, picture.metadata);
  png_write_info(png, info);
  png_destroy_write_struct(&png, &info);
  // libpng deflates the rows on one thread; they go past it, in bands on many.
  const host::Problem problem = WritePngImageData(file, picture, encoding);
  return !problem || problem.reason == kCancelled ? problem : "cannot write PNG: " + problem.reason;
}

}  // namespace orvel
