// JPEG through libjpeg-turbo: grey, RGB and CMYK at 8 bits.
#include <cstdio>
// After cstdio: it uses size_t and FILE without declaring them.
#include <jpeglib.h>
// After jpeglib.h, whose types it uses.
#include <jerror.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "files/band_pool.h"
#include "files/image_files.h"
#include "files/one_line.h"

namespace orvel {

namespace {

// libjpeg reports errors through a callback that must not return: it jumps
// back to the call that started the work, with the message kept here.
struct JpegErrors {
  jpeg_error_mgr manager{};
  std::jmp_buf jump{};
  std::string message;
};

[[noreturn]] void OnJpegError(j_common_ptr info) {
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  char text[JMSG_LENGTH_MAX] = {};
  (*info->err->format_message)(info, text);
  errors->message = OneLine(text);
  std::longjmp(errors->jump, 1);
}

// Warnings are passed over, but a file whose data ends early is corrupt:
// libjpeg would fill the rest of the picture with grey.
void OnJpegMessage(j_common_ptr info, int level) {
  const int code = info->err->msg_code;
  if (level < 0 && (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER)) OnJpegError(info);
}

// A progressive file may hold any number of scans, each a pass over the
// whole picture; real ones have at most a few dozen. As many as libtiff's
// JPEG reader takes bounds the decoding to 100 passes over the picture.
constexpr int kMaxScans = 100;

// The progress monitor, with the budget whose stop it asks.
struct JpegProgress {
  jpeg_progress_mgr manager{};
  const MemoryBudget* budget = nullptr;
};

// Called every few rows of every pass.
void CheckScans(j_common_ptr info) {
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  if (reinterpret_cast<JpegProgress*>(info->progress)->budget->StopAsked()) {
    errors->message = kCancelled;
    std::longjmp(errors->jump, 1);
  }
  if (info->is_decompressor && reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > kMaxScans) {
    errors->message = "more than " + std::to_string(kMaxScans) + " scans";
    std::longjmp(errors->jump, 1);
  }
}

// Metadata segments: Exif and XMP in APP1, each after its own name; the
// ICC profile in APP2, which libjpeg reads and writes in pieces itself.
constexpr int kApp1 = JPEG_APP0 + 1;
constexpr int kApp2 = JPEG_APP0 + 2;
constexpr std::string_view kExifName{"Exif\0\0", 6};
constexpr std::string_view kXmpName{"http://ns.adobe.com/xap/1.0/\0", 29};
// What a segment holds after its two length bytes.
constexpr std::size_t kMaxSegment = 65533;
constexpr std::size_t kMaxExif = kMaxSegment - kExifName.size();
constexpr std::size_t kMaxXmp = kMaxSegment - kXmpName.size();
static_assert(kMaxExif == kMaxJpegExif && kMaxXmp == kMaxJpegXmp);
// The profile's pieces are numbered in a byte, after a 14-byte name and
// their number and count.
constexpr std::size_t kIccPieces = 255, kIccName = 14;
static_assert(kMaxJpegIcc == kIccPieces * (kMaxSegment - kIccName));
constexpr const char* kCommentKeyword = "Comment";

// JFIF's density units.
constexpr std::uint8_t kJfifAspect = 0, kJfifInch = 1, kJfifCentimetre = 2;

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

TextItem Item(const char* key, std::string_view value, bool international = false) {
  TextItem item;
  item.key = key;
  item.value = value;
  item.international = international;
  return item;
}

// The picture's metadata from the segments libjpeg kept and its JFIF header.
// A comment that starts as a recording does is orvel's recipe; every other
// comment is a text item under PNG's "Comment".
void ReadJpegMetadata(j_decompress_ptr info, Metadata& m) {
  for (jpeg_saved_marker_ptr marker = info->marker_list; marker; marker = marker->next) {
    const std::string_view data(reinterpret_cast<const char*>(marker->data), marker->data_length);
    if (marker->marker == JPEG_COM) {
      if (m.recipe.empty() && StartsWith(data, kRecipeStart)) {
        m.recipe = data;
      } else {
        m.text.push_back(Item(kCommentKeyword, data));
      }
    } else if (marker->marker == kApp1 && StartsWith(data, kExifName) && m.exif.empty()) {
      m.exif.assign(data.begin() + kExifName.size(), data.end());
    } else if (marker->marker == kApp1 && StartsWith(data, kXmpName)) {
      m.text.push_back(Item(kXmpKeyword, data.substr(kXmpName.size()), true));
    }
  }
  JOCTET* icc = nullptr;
  unsigned int length = 0;
  if (jpeg_read_icc_profile(info, &icc, &length) && icc) m.icc.assign(icc, icc + length);
  std::free(icc);
  // 1:1 without a unit is JFIF's way of saying nothing.
  const bool unknown = info->density_unit == kJfifAspect && info->X_density == 1 && info->Y_density == 1;
  if (info->saw_JFIF_marker && info->X_density > 0 && info->Y_density > 0 && !unknown &&
      info->density_unit <= kJfifCentimetre) {
    const ResolutionUnit unit = info->density_unit == kJfifInch         ? ResolutionUnit::inch
                                : info->density_unit == kJfifCentimetre ? ResolutionUnit::centimetre
                                                                        : ResolutionUnit::none;
    m.resolution = Resolution{double(info->X_density), double(info->Y_density), unit};
  }
}

// How far whole numbers are from the resolution, relative to it.
double RoundingError(double x, double y) { return std::abs(std::round(x) - x) / x + std::abs(std::round(y) - y) / y; }

// JFIF holds whole pixels per inch or per centimetre, at most 65535. A
// centimetre is coarse (300 per inch is 118.11 per centimetre), so such a
// resolution is written per inch where that rounds closer.
void SetJfifDensity(jpeg_compress_struct& info, const Resolution& r) {
  if (!(r.x > 0) || !(r.y > 0)) return;
  std::uint8_t unit = r.unit == ResolutionUnit::inch         ? kJfifInch
                      : r.unit == ResolutionUnit::centimetre ? kJfifCentimetre
                                                             : kJfifAspect;
  double x = r.x, y = r.y;
  if (unit == kJfifCentimetre && RoundingError(x * 2.54, y * 2.54) < RoundingError(x, y)) {
    unit = kJfifInch;
    x *= 2.54;
    y *= 2.54;
  }
  const double largest = 65535;
  if (std::round(x) < 1 || std::round(y) < 1 || x > largest || y > largest) return;
  info.density_unit = unit;
  info.X_density = UINT16(std::lround(x));
  info.Y_density = UINT16(std::lround(y));
}

// The state a jump may leave behind, owned outside the jumping frame.
struct JpegDecoder {
  jpeg_decompress_struct info{};
  JpegErrors errors;
  JpegProgress progress;
  std::vector<JSAMPLE> row;
  bool created = false;
  ~JpegDecoder() {
    if (created) jpeg_destroy_decompress(&info);
  }
};

struct JpegEncoder {
  jpeg_compress_struct info{};
  JpegErrors errors;
  std::vector<JSAMPLE> row;
  std::vector<JOCTET> segment;  // the one being written
  std::string comment;
  bool created = false;
  ~JpegEncoder() {
    if (created) jpeg_destroy_compress(&info);
  }
};

void WriteSegment(JpegEncoder& encoder, int marker, std::string_view name, const void* data, std::size_t size) {
  std::vector<JOCTET>& segment = encoder.segment;
  segment.assign(name.begin(), name.end());
  const auto* bytes = static_cast<const JOCTET*>(data);
  segment.insert(segment.end(), bytes, bytes + size);
  jpeg_write_marker(&encoder.info, marker, segment.data(), unsigned(segment.size()));
}

// A comment longer than a segment goes into as many as it needs.
void WriteComment(j_compress_ptr info, std::string_view text) {
  do {
    const std::string_view piece = text.substr(0, kMaxSegment);
    jpeg_write_marker(info, JPEG_COM, reinterpret_cast<const JOCTET*>(piece.data()), unsigned(piece.size()));
    text.remove_prefix(piece.size());
  } while (!text.empty());
}

// After the JFIF (or Adobe) header: Exif, XMP, the ICC profile, the text
// items as comments ("Key: value", a "Comment" as it is), the recipe last.
// Exif or XMP larger than a segment, or a profile larger than its 255
// segments, is left out (MetadataLeftOut says so).
void WriteJpegMetadata(JpegEncoder& encoder, const Metadata& m) {
  j_compress_ptr info = &encoder.info;
  if (!m.exif.empty() && m.exif.size() <= kMaxExif) {
    WriteSegment(encoder, kApp1, kExifName, m.exif.data(), m.exif.size());
  }
  for (const TextItem& item : m.text) {
    if (item.key == kXmpKeyword && item.value.size() <= kMaxXmp) {
      WriteSegment(encoder, kApp1, kXmpName, item.value.data(), item.value.size());
    }
  }
  if (!m.icc.empty() && m.icc.size() <= kMaxJpegIcc) {
    jpeg_write_icc_profile(info, m.icc.data(), unsigned(m.icc.size()));
  }
  for (const TextItem& item : m.text) {
    if (item.key == kCommentKeyword) {
      WriteComment(info, item.value);
    } else if (item.key != kXmpKeyword) {
      encoder.comment = item.key + ": " + item.value;
      WriteComment(info, encoder.comment);
    }
  }
  if (!m.recipe.empty()) WriteComment(info, m.recipe);
}

// Adobe's programs store CMYK inverted (255 is no ink) and mark the file with
// their APP14 segment; libjpeg writes that segment for CMYK, so the samples
// are inverted both ways.
[[nodiscard]] bool Decode(JpegDecoder& decoder, Bytes bytes, Picture& picture, const MemoryBudget& budget,
                          std::string& problem) {
  jpeg_decompress_struct& info = decoder.info;
  jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  for (const int marker : {JPEG_COM, kApp1, kApp2}) jpeg_save_markers(&info, marker, 0xFFFF);
  jpeg_read_header(&info, TRUE);
  Mode mode = Mode::grey;
  switch (info.jpeg_color_space) {
    case JCS_GRAYSCALE:
      info.out_color_space = JCS_GRAYSCALE;
      break;
    case JCS_CMYK:
    case JCS_YCCK:
      mode = Mode::cmyk;
      info.out_color_space = JCS_CMYK;
      break;
    default:
      mode = Mode::rgb;
      info.out_color_space = JCS_RGB;
      break;
  }
  if (info.image_width > JDIMENSION(kMaxSide) || info.image_height > JDIMENSION(kMaxSide)) {
    problem = std::to_string(info.image_width) + " x " + std::to_string(info.image_height) +
              " is larger than the host's " + std::to_string(kMaxSide) + " x " + std::to_string(kMaxSide);
    return false;
  }
  // Every 8 x 8 block of the first component has its DC value coded, in at
  // least a bit: a file holds at most 512 of that component's samples a byte.
  constexpr std::uint64_t kSamplesPerByte = 512;
  // A progressive file is decoded into the coefficients of the whole
  // picture first: two bytes a sample.
  std::uint64_t coefficients = 0;
  for (int c = 0; c < info.num_components && jpeg_has_multiple_scans(&info); ++c) {
    const jpeg_component_info& component = info.comp_info[c];
    coefficients += std::uint64_t(component.width_in_blocks + component.h_samp_factor) *
                    std::uint64_t(component.height_in_blocks + component.v_samp_factor) * DCTSIZE2 * sizeof(JCOEF);
  }
  const Claim claim{info.image_width, info.image_height, std::uint64_t(info.num_components), 8};
  problem = CheckClaim(claim, std::uint64_t(info.image_width) * info.image_height, bytes.size(), kSamplesPerByte,
                       budget, std::uint64_t(info.image_width) * std::uint64_t(info.num_components) + coefficients)
                .reason;
  if (!problem.empty()) return false;
  // The library's own large buffers within the budget too.
  info.mem->max_memory_to_use = long(std::min<std::uint64_t>(budget.bytes, std::uint64_t(LONG_MAX)));
  picture.metadata = {};
  ReadJpegMetadata(&info, picture.metadata);
  jpeg_start_decompress(&info);
  const std::int32_t planes = info.output_components;
  const bool inverted = mode == Mode::cmyk && info.saw_Adobe_marker;
  picture.mode = mode;
  picture.modePlanes = planes;
  picture.extras.clear();
  host::Document& d = picture.document;
  d.width = std::int32_t(info.output_width);
  d.height = std::int32_t(info.output_height);
  d.planes = planes;
  d.bitsPerSample = 8;
  d.colorMode = ColorModeCode(mode);
  d.rowStride = d.width;
  AllocateSamples(d);
  decoder.row.resize(std::size_t(d.width) * planes);
  JSAMPROW row = decoder.row.data();
  while (info.output_scanline < info.output_height) {
    const std::int32_t y = std::int32_t(info.output_scanline);
    jpeg_read_scanlines(&info, &row, 1);
    for (std::int32_t p = 0; p < planes; ++p) {
      std::uint8_t* out = d.Row(p, y);
      for (std::int32_t x = 0; x < d.width; ++x) {
        const std::uint8_t v = row[std::size_t(x) * planes + p];
        out[x] = inverted ? std::uint8_t(255 - v) : v;
      }
    }
  }
  jpeg_finish_decompress(&info);
  return true;
}

void Encode(JpegEncoder& encoder, std::FILE* file, const Picture& picture, int quality) {
  jpeg_compress_struct& info = encoder.info;
  const host::Document& d = picture.document;
  jpeg_stdio_dest(&info, file);
  info.image_width = JDIMENSION(d.width);
  info.image_height = JDIMENSION(d.height);
  info.input_components = d.planes;
  info.in_color_space = picture.mode == Mode::rgb ? JCS_RGB : picture.mode == Mode::cmyk ? JCS_CMYK : JCS_GRAYSCALE;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  // High qualities keep the colour planes at full resolution, as
  // ImageMagick does: halving them costs more than the quality asked for.
  if (quality >= 90) {
    for (int c = 0; c < info.num_components; ++c) {
      info.comp_info[c].h_samp_factor = 1;
      info.comp_info[c].v_samp_factor = 1;
    }
  }
  // Optimised Huffman tables: a few percent smaller for one more pass.
  info.optimize_coding = TRUE;
  if (picture.metadata.resolution) SetJfifDensity(info, *picture.metadata.resolution);
  jpeg_start_compress(&info, TRUE);
  WriteJpegMetadata(encoder, picture.metadata);
  const bool inverted = picture.mode == Mode::cmyk;
  const std::int32_t planes = d.planes;
  encoder.row.resize(std::size_t(d.width) * planes);
  JSAMPROW row = encoder.row.data();
  for (std::int32_t y = 0; y < d.height; ++y) {
    for (std::int32_t p = 0; p < planes; ++p) {
      const std::uint8_t* in = d.Row(p, y);
      for (std::int32_t x = 0; x < d.width; ++x) {
        row[std::size_t(x) * planes + p] = inverted ? JSAMPLE(255 - in[x]) : in[x];
      }
    }
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
}

}  // namespace

host::Problem CheckJpegHolds(const Picture& picture) {
  if (picture.document.bitsPerSample != 8) {
    return "JPEG holds only 8-bit samples, not " + std::to_string(picture.document.bitsPerSample) + "-bit";
  }
  if (picture.mode != Mode::grey && picture.mode != Mode::rgb && picture.mode != Mode::cmyk) {
    return std::string("JPEG cannot hold ") + ModeName(picture.mode) + " pictures";
  }
  if (!picture.extras.empty()) return "JPEG cannot hold alpha or extra planes";
  return {};
}

host::Problem ReadJpeg(Bytes bytes, Picture& picture, const MemoryBudget& budget) {
  auto decoder = std::make_unique<JpegDecoder>();
  decoder->info.err = jpeg_std_error(&decoder->errors.manager);
  decoder->errors.manager.error_exit = OnJpegError;
  decoder->errors.manager.emit_message = OnJpegMessage;
  std::string problem;
  if (setjmp(decoder->errors.jump)) {
    const std::string& message = decoder->errors.message;
    return message == kCancelled ? message : "corrupt JPEG file: " + message;
  }
  jpeg_create_decompress(&decoder->info);
  decoder->created = true;
  decoder->progress.manager.progress_monitor = CheckScans;
  decoder->progress.budget = &budget;
  decoder->info.progress = &decoder->progress.manager;
  if (!Decode(*decoder, bytes, picture, budget, problem)) return problem;
  return {};
}

host::Problem WriteJpeg(std::FILE* file, const Picture& picture, int quality) {
  auto encoder = std::make_unique<JpegEncoder>();
  encoder->info.err = jpeg_std_error(&encoder->errors.manager);
  encoder->errors.manager.error_exit = OnJpegError;
  if (setjmp(encoder->errors.jump)) return "cannot write JPEG: " + encoder->errors.message;
  jpeg_create_compress(&encoder->info);
  encoder->created = true;
  Encode(*encoder, file, picture, quality);
  return {};
}

}  // namespace orvel
