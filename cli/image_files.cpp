/*
 * Reads pictures from a path or standard input and writes them to an open descriptor, choosing the
 * codec by format. Reading goes from the path to bytes under a size limit, from the first bytes to
 * a format, and from there to that format's decoder; the file's name plays no part in it. Writing
 * is told the format, which a caller can get from a path's extension or a format name. Lookup by
 * name, reading and writing report failure as text, which is empty on success.
 */
#include "image_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "png_image_data.h"

namespace orvel {

namespace {

std::string Extension(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.find_last_of('.');
  // A dot before the last slash belongs to a folder: "shots.v2/sky" has no extension, while
  // "a/sky.tif" gives "tif".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return path.substr(dot + 1);
}

}  // namespace

namespace {

bool IsPng(Bytes b) {
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  return b.size() >= 8 && std::memcmp(b.data(), kSignature, 8) == 0;
}

// Classic TIFF (42) and BigTIFF (43), either byte order.
bool IsTiff(Bytes b) {
  return b.size() >= 4 && ((b[0] == 'I' && b[1] == 'I' && (b[2] == 42 || b[2] == 43) && b[3] == 0) ||
                           (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && (b[3] == 42 || b[3] == 43)));
}

struct FormatEntry {
  FileFormat format;
  const char* name;
  // Unused places are null, and FindByName skips them.
  const char* names[3];  // for --format and extensions, lower case
  bool (*matches)(Bytes);
  std::string (*read)(Bytes, Picture&, const MemoryBudget&);
};

constexpr FormatEntry kFormats[] = {
    {FileFormat::png, "PNG", {"png"}, IsPng, ReadPng},
    {FileFormat::tiff, "TIFF", {"tif", "tiff"}, IsTiff, ReadTiff},
};

// A format without a row gets the first row, so the reference is valid whatever value comes in.
const FormatEntry& EntryOf(FileFormat format) {
  for (const FormatEntry& e : kFormats) {
    if (e.format == format) return e;
  }
  return kFormats[0];
}

std::string Lower(std::string text) {
  // tolower needs an unsigned char value; a negative char from a non-ASCII name would be
  // undefined.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}

bool FindByName(const std::string& name, FileFormat& format) {
  const std::string lower = Lower(name);
  for (const FormatEntry& e : kFormats) {
    for (const char* n : e.names) {
      if (n && lower == n) {
        format = e.format;
        return true;
      }
    }
  }
  return false;
}

}  // namespace

std::string FormatFromPath(const std::string& path, FileFormat& format) {
  if (FindByName(Extension(path), format)) return "";
  return "cannot tell the format of '" + path + "': name it .png, .tif or .tiff, or give --format";
}

std::string FormatFromName(const std::string& name, FileFormat& format) {
  if (FindByName(name, format)) return "";
  return "unknown --format '" + name + "': use png or tiff";
}

const char* FormatName(FileFormat format) { return EntryOf(format).name; }

std::optional<FileFormat> FormatOfBytes(Bytes bytes) {
  for (const FormatEntry& e : kFormats) {
    if (e.matches(bytes)) return e.format;
  }
  return std::nullopt;
}

std::string ReadInput(const std::string& path, std::vector<std::uint8_t>& bytes, std::uint64_t limit,
                      const std::string& limitText) {
  bytes.clear();
  const bool standardInput = path == "-";
  // Standard input is borrowed, so the exits below close the descriptor only if it was opened
  // here.
  const int fd = standardInput ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  struct stat info {};
  if (fstat(fd, &info) == 0) {
    // st_size is tested only for regular files, so a pipe passes here and meets the limit in the
    // loop.
    const bool tooLarge = S_ISREG(info.st_mode) && std::uint64_t(info.st_size) > limit;
    if (S_ISDIR(info.st_mode) || tooLarge) {
      if (!standardInput) close(fd);
      return S_ISDIR(info.st_mode) ? "it is a folder" : "it is larger than " + limitText;
    }
    // A regular file's size saves the doublings; pipes grow as they come.
    if (S_ISREG(info.st_mode) && info.st_size > 0) bytes.reserve(std::size_t(info.st_size) + 1);
  }
  std::string problem;
  std::size_t used = 0;
  for (;;) {
    if (used > limit) {
      problem = "it is larger than " + limitText;
      break;
    }
    // A 1 MiB file has at least 1048577 bytes reserved: the first pass can take the whole file,
    // and the spare byte leaves room for the read that returns 0. Without a reservation the buffer
    // starts at 64 KiB.
    if (used == bytes.size()) bytes.resize(std::max(bytes.capacity(), used + (std::size_t(1) << 16)));
    // One byte past the limit tells that there is more.
    std::size_t room = bytes.size() - used;
    // With a limit of 100 and 98 bytes used, room becomes 3; if 3 bytes arrive, used is 101 and
    // the next pass reports the input as too large. The subtraction cannot wrap, because used >
    // limit has already left the loop.
    if (limit - used < room) room = std::size_t(limit - used) + 1;
    const ssize_t n = read(fd, bytes.data() + used, room);
    // A stop signal interrupts a wait for more (orvel's handlers do not
    // restart calls): the caller tells a stop from a failure.
    if (n < 0) {
      problem = std::strerror(errno);
      break;
    }
    if (n == 0) break;
    used += std::size_t(n);
  }
  if (!standardInput) close(fd);
  // Cuts off the tail that resize added and no read filled.
  bytes.resize(used);
  return problem;
}

std::string DecodePicture(Bytes bytes, Picture& picture, const MemoryBudget& budget, std::int32_t page) {
  if (const std::optional<FileFormat> format = FormatOfBytes(bytes)) {
    if (*format == FileFormat::tiff) return ReadTiffPage(bytes, picture, budget, page);
    if (page > 1)
      return std::string("a ") + EntryOf(*format).name + " file holds one picture: --page is for multi-page TIFF";
    return EntryOf(*format).read(bytes, picture, budget);
  }
  // The matchers test the size first, so empty input gets here without a byte being touched.
  if (bytes.empty()) return "the file is empty";
  return "not a PNG or TIFF file";
}

std::string ReadPicture(const std::string& path, Picture& picture, const MemoryBudget& budget, std::int32_t page) {
  std::vector<std::uint8_t> bytes;
  // The budget caps the encoded file too, before a decoder sees it.
  const std::string problem =
      ReadInput(path, bytes, budget.bytes, "the memory budget of " + SizeText(budget.bytes) + " (--max-memory)");
  if (!problem.empty()) return problem;
  return DecodePicture(bytes, picture, budget, page);
}

std::string CheckFormatHolds(FileFormat format, const Picture& picture) {
  return format == FileFormat::png ? CheckPngHolds(picture) : CheckTiffHolds(picture);
}

std::string WritePicture(int fd, const std::string& name, FileFormat format, const Picture& picture,
                         const WriteOptions& options) {
  if (format == FileFormat::tiff) return WriteTiff(fd, name, picture, options);
  std::FILE* file = fdopen(fd, "wb");
  if (!file) {
    const std::string reason = std::strerror(errno);
    // errno is copied into reason first, since close may change it.
    close(fd);
    return reason;
  }
  // A large stdio buffer: each chunk of image data comes in three writes.
  std::setvbuf(file, nullptr, _IOFBF, std::size_t(1) << 20);
  std::string problem = WritePng(file, picture, {options.pngLevel, options.threads, options.shouldStop});
  // fflush must come before fsync, which sees only what stdio has handed to the kernel.
  if (problem.empty() && (std::fflush(file) != 0 || (options.sync && fsync(fileno(file)) != 0))) {
    problem = std::string("cannot write PNG: ") + std::strerror(errno);
  }
  // fclose runs even after a failure, since it releases the stream and fd; its own error counts
  // only when nothing failed before.
  if (std::fclose(file) != 0 && problem.empty()) problem = std::string("cannot write PNG: ") + std::strerror(errno);
  return problem;
}

}  // namespace orvel
