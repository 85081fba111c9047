// Reading and writing pictures, each format through its library: PNG
// (libpng), TIFF (libtiff), JPEG (libjpeg-turbo), WebP (libwebp), the netpbm
// formats (libnetpbm) and OpenEXR.
// Functions that can fail answer a host::Problem: a one-line reason (without
// the path) or none.
//
// Every reader decodes a picture from bytes already in memory: the input is
// read once, whatever it is (a file, standard input, a pipe), and its format
// is told from its first bytes, never from its name.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "files/picture.h"
#include "host/problem.h"

namespace orvel {

enum class FileFormat { png, tiff, jpeg, webp, pgm, ppm, pam, exr };

constexpr int kDefaultDeflateLevel = 6;
constexpr int kMaxDeflateLevel = 12;

struct WriteOptions {
  TiffCompression tiffCompression = TiffCompression::none;
  // PNG compression: 0 none, 1 fast (Up filter, run-length matching), 2 to 9
  // zlib's levels after the Up filter. Cloud textures leave little for the
  // slower levels to gain: 6 is an eighth smaller than 1 and five times slower.
  int pngLevel = 1;
  // Deflate TIFF: libdeflate's level, 1 fastest to 12 smallest. On cloud
  // textures 6 is half the work of libtiff's own default (7) for a file 2 %
  // larger on grey ones, 5 % on RGB ones whose planes are alike; 5 and 4
  // save more for 3.5 and 4.5 % on grey, 11 and 14 % on RGB.
  int deflateLevel = kDefaultDeflateLevel;
  // Flush the file to disk before it is renamed into place. Without it the
  // rename still makes it appear whole or not at all, but a power cut soon
  // after could leave it empty on some file systems.
  bool sync = false;
  // JPEG quality 1 to 100 (without it kDefaultJpegQuality); for WebP it
  // asks for lossy compression, which is otherwise lossless.
  std::optional<int> quality;
  // Threads that encode PNG and compressed TIFF; the file is the same for any number.
  std::int32_t threads = 1;
  // What the encoders may take in memory beside the picture (0: no bound):
  // fewer threads encode where each needs much (LZMA).
  std::uint64_t memoryBytes = 0;
  // Asked between bands of the encoding; true abandons the file.
  std::function<bool()> shouldStop = nullptr;
};

using Bytes = std::span<const std::uint8_t>;

// The file settings a format takes, as bits of FormatRow::settings.
enum FileSetting : unsigned { kCompress = 1, kPngLevel = 2, kQuality = 4, kDeflateLevel = 8 };
// The kinds of metadata a format holds, as bits of FormatRow::metadata.
enum MetadataKind : unsigned {
  kIccProfile = 1,
  kResolution = 2,
  kText = 4,
  kXmp = 8,
  kExif = 16,
  kExrAttributes = 32,
  kGamma = 64,            // PNG's gAMA
  kChromaticities = 128,  // PNG's cHRM, or a format's own fields for it
  kSrgbIntent = 256,      // PNG's sRGB
};
// Where a format keeps the picture's orientation: a field of its own, the
// Exif block (as its viewers read it), or nowhere.
enum class OrientationHome { own, exif, none };
// Whether a file holds the samples' bytes as they are (so that they can be
// reserved on the file system before the writes): never, always, or
// unless --compress asks for a compression.
enum class RawSamples { never, always, uncompressed };
// The largest metadata blocks a format holds, where it has a limit (0: none).
struct BlockLimits {
  std::size_t icc = 0, xmp = 0, exif = 0;
};

// JPEG holds Exif and XMP in one segment each, and an ICC profile in at
// most 255 numbered ones; larger ones are left out.
constexpr std::size_t kMaxJpegExif = 65527, kMaxJpegXmp = 65504, kMaxJpegIcc = 255 * std::size_t(65519);

constexpr unsigned DepthBit(std::int32_t bitsPerSample) { return unsigned(bitsPerSample) / 8; }  // 1, 2 or 4
constexpr unsigned ModeBit(Mode mode) { return 1u << unsigned(mode); }

// Everything the command knows of a file format, in one row of the format
// table: a new format is its reader and writer in a file of its own, and
// its row.
struct FormatRow {
  FileFormat format;
  const char* name;        // as messages name it: "PNG"
  const char* family;      // as "not a ... file" names it: "netpbm" for PGM, PPM and PAM
  const char* names[2];    // extensions and --format names, lower case; the first is the usual extension
  bool (*matches)(Bytes);  // whether the bytes start with its signature
  host::Problem (*read)(Bytes, Picture&, const MemoryBudget&);
  // A file of several pages: the page asked for (0: a file's only one).
  host::Problem (*readPage)(Bytes, Picture&, const MemoryBudget&, std::int32_t page);
  // Why it cannot hold the picture; none when it can.
  host::Problem (*holds)(FileFormat, const Picture&);
  // One of the two writers: through stdio, or into the descriptor itself.
  host::Problem (*writeStdio)(std::FILE*, FileFormat, const Picture&, const WriteOptions&);
  host::Problem (*writeFd)(int fd, const std::string& name, const Picture&, const WriteOptions&);
  unsigned settings;  // FileSetting bits
  unsigned metadata;  // MetadataKind bits
  OrientationHome orientation;
  RawSamples raw;
  // What it holds, for the documents and as a test holds `holds` to: the
  // depths (DepthBit), the modes (ModeBit) and at most so many extra planes.
  unsigned depths;
  unsigned modes;
  std::int32_t extras;
  std::int32_t maxSide = kMaxSide;  // the widest and highest picture, where less than the host's
  BlockLimits blockLimits = {};
  // The modes whose files hold a resolution, where not all do (ModeBit).
  unsigned resolutionModes = ~0u;
  // Where a format holds some text items but not all, the keys of those it
  // cannot hold.
  std::vector<std::string> (*textLeftOut)(const Metadata&) = nullptr;
};

std::span<const FormatRow> FormatTable();
const FormatRow& RowOf(FileFormat format);
// The usual extensions, ".png, .tif, ... or .exr", and the --format names,
// "png, tiff, ... or exr", as --help and the messages list them.
std::string UsualExtensions();
std::string FormatNames();
// A format's name in lower case ("tiff"): its --format name as FormatNames
// lists it, and the extension of a batch's new canvases.
std::string LowerCaseName(FileFormat format);
// Why bytes of no format the table reads are refused: "not a PNG, TIFF,
// ... file", one name for each family.
std::string UnknownContentReason();

// The format a path's extension names (.png, .tif, .tiff, any case).
host::Problem FormatFromPath(const std::string& path, FileFormat& format);
// The format --format names (png, tiff or tif, any case).
host::Problem FormatFromName(const std::string& name, FileFormat& format);
const char* FormatName(FileFormat format);
// The format whose signature the bytes start with, if any.
std::optional<FileFormat> FormatOfBytes(Bytes bytes);

// At most `bytes` bytes, else refused as "larger than " + `text`.
struct InputLimit {
  std::uint64_t bytes = 0;
  std::string text;
};

// The whole content of a file, or of standard input for "-", read once: it
// works for pipes and other files that cannot seek. More than `limit` bytes
// are refused as "larger than " + `limitText`, unless they start with a
// picture's signature: then `pictureLimit` holds.
host::Problem ReadInput(const std::string& path, std::vector<std::uint8_t>& bytes,
                        std::uint64_t limit = ~std::uint64_t(0), const std::string& limitText = "",
                        const InputLimit& pictureLimit = {});

// Decodes a picture, telling the format by its first bytes. The size the
// file claims is checked against what it can hold and against the budget
// before any sample is allocated.
// `page` picks one page of a multi-page file (1 for the first); 0 takes a
// file's only picture and refuses a file of several pages.
host::Problem DecodePicture(Bytes bytes, Picture& picture, const MemoryBudget& budget = DefaultMemoryBudget(),
                            std::int32_t page = 0);
// ReadInput within the budget, then DecodePicture.
host::Problem ReadPicture(const std::string& path, Picture& picture, const MemoryBudget& budget = DefaultMemoryBudget(),
                          std::int32_t page = 0);

// The Exif block (metadata.h) with this Orientation in its first directory,
// a new block for none: for the formats that keep an orientation only in
// Exif. Nothing if libexif finds no directory in a block given.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> ExifWithOrientation(Bytes block, std::uint16_t orientation);
// The Orientation in the block's first directory, 1 to 8; 1 for none.
std::uint16_t ExifOrientation(Bytes block);
// The orientation viewers show the picture with: a TIFF's own, else the one
// in its Exif (as PNG, JPEG and WebP hold it).
std::uint16_t ShownOrientation(const Metadata& m);

// The keys of the text items a TIFF cannot hold: those without a tag of
// their own, when the XMP packet cannot take them.
std::vector<std::string> TiffTextLeftOut(const Metadata& m);

// What of the picture's metadata the format leaves out, one warning for each
// item ("PAM output cannot hold the input's ICC profile: it is left out").
std::vector<std::string> MetadataLeftOut(FileFormat format, const Picture& picture);

// The names of the formats that hold the picture ("a, b or c"), each after
// `prefix` ("." for extensions); empty when none does.
std::string FormatNamesHolding(const Picture& picture, const char* prefix);

// Whether the format can hold the picture's mode, planes and depth.
host::Problem CheckFormatHolds(FileFormat format, const Picture& picture);

// Writes into an open descriptor, which is closed on return either way.
host::Problem WritePicture(int fd, const std::string& name, FileFormat format, const Picture& picture,
                           const WriteOptions& options);

// Per format.
host::Problem ReadPng(Bytes bytes, Picture& picture, const MemoryBudget& budget);
struct PngEncoding;
host::Problem WritePng(std::FILE* file, const Picture& picture, const PngEncoding& encoding);
host::Problem CheckPngHolds(const Picture& picture);
host::Problem ReadTiff(Bytes bytes, Picture& picture, const MemoryBudget& budget);
host::Problem ReadTiffPage(Bytes bytes, Picture& picture, const MemoryBudget& budget, std::int32_t page);
host::Problem WriteTiff(int fd, const std::string& name, const Picture& picture, const WriteOptions& options);
host::Problem CheckTiffHolds(const Picture& picture);
host::Problem ReadJpeg(Bytes bytes, Picture& picture, const MemoryBudget& budget);
host::Problem WriteJpeg(std::FILE* file, const Picture& picture, int quality);
host::Problem CheckJpegHolds(const Picture& picture);
host::Problem ReadWebp(Bytes bytes, Picture& picture, const MemoryBudget& budget);
host::Problem WriteWebp(std::FILE* file, const Picture& picture, std::optional<int> quality);
host::Problem CheckWebpHolds(const Picture& picture);
// PBM, PGM, PPM and PAM in; PGM, PPM or PAM out as `format` says.
host::Problem ReadPnm(Bytes bytes, Picture& picture, const MemoryBudget& budget);
host::Problem WritePnm(std::FILE* file, FileFormat format, const Picture& picture);
host::Problem CheckPnmHolds(FileFormat format, const Picture& picture);
host::Problem ReadExr(Bytes bytes, Picture& picture, const MemoryBudget& budget);
host::Problem WriteExr(std::FILE* file, const Picture& picture, std::int32_t threads);
host::Problem CheckExrHolds(const Picture& picture);

constexpr int kDefaultJpegQuality = 90;

}  // namespace orvel
