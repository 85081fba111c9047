#include "image_files.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace orvel {

namespace {

std::string LowerExtension(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = path.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return ext;
}

}  // namespace

std::string FormatFromPath(const std::string& path, FileFormat& format) {
  const std::string ext = LowerExtension(path);
  if (ext == "png") {
    format = FileFormat::png;
    return "";
  }
  if (ext == "tif" || ext == "tiff") {
    format = FileFormat::tiff;
    return "";
  }
  return "cannot tell the format of '" + path + "': name it .png, .tif or .tiff";
}

const char* FormatName(FileFormat format) { return format == FileFormat::png ? "PNG" : "TIFF"; }

std::string ReadPicture(const std::string& path, Picture& picture) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return std::strerror(errno);
  unsigned char head[8] = {};
  const std::size_t got = std::fread(head, 1, sizeof head, file);
  if (std::ferror(file)) {
    const std::string reason = std::strerror(errno);
    std::fclose(file);
    return reason;
  }
  static constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (got == 8 && std::memcmp(head, kPngSignature, 8) == 0) {
    std::rewind(file);
    std::string problem = ReadPng(file, picture);
    std::fclose(file);
    return problem;
  }
  std::fclose(file);
  const bool tiff =
      got >= 4 && ((head[0] == 'I' && head[1] == 'I' && (head[2] == 42 || head[2] == 43) && head[3] == 0) ||
                   (head[0] == 'M' && head[1] == 'M' && head[2] == 0 && (head[3] == 42 || head[3] == 43)));
  if (tiff) return ReadTiff(path, picture);
  if (got == 0) return "the file is empty";
  return "not a PNG or TIFF file";
}

std::string CheckFormatHolds(FileFormat format, const Picture& picture) {
  return format == FileFormat::png ? CheckPngHolds(picture) : CheckTiffHolds(picture);
}

std::string WritePicture(int fd, const std::string& name, FileFormat format, const Picture& picture,
                         const WriteOptions& options) {
  if (format == FileFormat::tiff) return WriteTiff(fd, name, picture, options.tiffCompression, options.sync);
  std::FILE* file = fdopen(fd, "wb");
  if (!file) {
    const std::string reason = std::strerror(errno);
    close(fd);
    return reason;
  }
  // A large stdio buffer: the encoder hands over rows of a few kilobytes.
  std::setvbuf(file, nullptr, _IOFBF, std::size_t(1) << 20);
  std::string problem = WritePng(file, picture, options.pngLevel);
  if (problem.empty() && (std::fflush(file) != 0 || (options.sync && fsync(fileno(file)) != 0))) {
    problem = std::string("cannot write PNG: ") + std::strerror(errno);
  }
  if (std::fclose(file) != 0 && problem.empty()) problem = std::string("cannot write PNG: ") + std::strerror(errno);
  return problem;
}

}  // namespace orvel
