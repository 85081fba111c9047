// JPEG through libjpeg-turbo: grey, RGB and CMYK at 8 bits.
#include <cstdio>
// After cstdio: it uses size_t and FILE without declaring them.
#include <jpeglib.h>
// After jpeglib.h, whose types it uses.
#include <jerror.h>

#include <csetjmp>
#include <memory>
#include <vector>

#include "image_files.h"
#include "one_line.h"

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
// whole picture; real ones have at most a few dozen.
constexpr int kMaxScans = 1000;

void CheckScans(j_common_ptr info) {
  if (info->is_decompressor && reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > kMaxScans) {
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    errors->message = "more than " + std::to_string(kMaxScans) + " scans";
    std::longjmp(errors->jump, 1);
  }
}

// The state a jump may leave behind, owned outside the jumping frame.
struct JpegDecoder {
  jpeg_decompress_struct info{};
  JpegErrors errors;
  jpeg_progress_mgr progress{};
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
  bool created = false;
  ~JpegEncoder() {
    if (created) jpeg_destroy_compress(&info);
  }
};

// Adobe's programs store CMYK inverted (255 is no ink) and mark the file with
// their APP14 segment; libjpeg writes that segment for CMYK, so the samples
// are inverted both ways.
[[nodiscard]] bool Decode(JpegDecoder& decoder, Bytes bytes, Picture& picture, const MemoryBudget& budget,
                          std::string& problem) {
  jpeg_decompress_struct& info = decoder.info;
  jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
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
  const Claim claim{info.image_width, info.image_height, std::uint64_t(info.num_components), 8};
  problem = CheckClaim(claim, std::uint64_t(info.image_width) * info.image_height, bytes.size(), kSamplesPerByte,
                       budget, std::uint64_t(info.image_width) * std::uint64_t(info.num_components));
  if (!problem.empty()) return false;
  jpeg_start_decompress(&info);
  const std::int32_t planes = info.output_components;
  const bool inverted = mode == Mode::cmyk && info.saw_Adobe_marker;
  picture.mode = mode;
  picture.modePlanes = planes;
  picture.extras.clear();
  standin::Document& d = picture.document;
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
  const standin::Document& d = picture.document;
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
  jpeg_start_compress(&info, TRUE);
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

std::string CheckJpegHolds(const Picture& picture) {
  if (picture.document.bitsPerSample != 8) {
    return "JPEG holds only 8-bit samples, not " + std::to_string(picture.document.bitsPerSample) +
           "-bit; write a .png, .tif or .exr file";
  }
  if (picture.mode != Mode::grey && picture.mode != Mode::rgb && picture.mode != Mode::cmyk) {
    return std::string("JPEG cannot hold ") + ModeName(picture.mode) + " pictures; write a .tif file";
  }
  if (!picture.extras.empty()) return "JPEG cannot hold alpha or extra planes; write a .png or .tif file";
  return "";
}

std::string ReadJpeg(Bytes bytes, Picture& picture, const MemoryBudget& budget) {
  auto decoder = std::make_unique<JpegDecoder>();
  decoder->info.err = jpeg_std_error(&decoder->errors.manager);
  decoder->errors.manager.error_exit = OnJpegError;
  decoder->errors.manager.emit_message = OnJpegMessage;
  std::string problem;
  if (setjmp(decoder->errors.jump)) return "corrupt JPEG file: " + decoder->errors.message;
  jpeg_create_decompress(&decoder->info);
  decoder->created = true;
  decoder->progress.progress_monitor = CheckScans;
  decoder->info.progress = &decoder->progress;
  if (!Decode(*decoder, bytes, picture, budget, problem)) return problem;
  return "";
}

std::string WriteJpeg(std::FILE* file, const Picture& picture, int quality) {
  auto encoder = std::make_unique<JpegEncoder>();
  encoder->info.err = jpeg_std_error(&encoder->errors.manager);
  encoder->errors.manager.error_exit = OnJpegError;
  if (setjmp(encoder->errors.jump)) return "cannot write JPEG: " + encoder->errors.message;
  jpeg_create_compress(&encoder->info);
  encoder->created = true;
  Encode(*encoder, file, picture, quality);
  return "";
}

}  // namespace orvel
