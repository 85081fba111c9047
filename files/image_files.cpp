/*
 * Keeps one constant table with a row per file format and answers questions about formats by
 * searching it, so text lists, detection, reading and writing follow the same rows. Reading goes
 * from ReadPicture through ReadInput, which loads the whole input, to DecodePicture, which picks
 * the reader by the first bytes and not by the file's name. Writing starts from a format found by
 * name or path; CheckFormatHolds and MetadataLeftOut tell what that format would refuse or lose,
 * and WritePicture calls neither, so a caller asks them first. Nothing here changes shared state
 * between calls.
 */
#include "files/image_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "files/png_image_data.h"

namespace orvel {

namespace {

// The text after the last dot, in its own case, or "" without one. A dot before the last slash
// belongs to a folder: "scans.v2/cat" gives "", while "scans.v2/cat.TIF" gives "TIF".
std::string Extension(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return path.substr(dot + 1);
}

}  // namespace

namespace {

bool IsPng(Bytes b) {
  // The size test comes first in each of these matchers, since the bytes may be the start of a
  // very short file and the comparisons would read past its end.
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  return b.size() >= 8 && std::memcmp(b.data(), kSignature, 8) == 0;
}

// Classic TIFF (42) and BigTIFF (43), either byte order.
bool IsTiff(Bytes b) {
  // The number is stored in the file's own byte order: 42 is the bytes 42, 0 after "II" and 0, 42
  // after "MM".
  return b.size() >= 4 && ((b[0] == 'I' && b[1] == 'I' && (b[2] == 42 || b[2] == 43) && b[3] == 0) ||
                           (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && (b[3] == 42 || b[3] == 43)));
}

// The two-byte start marker and the first byte of the marker that follows it.
bool IsJpeg(Bytes b) { return b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF; }

bool IsWebp(Bytes b) {
  // Bytes 4 to 7 hold the RIFF chunk's length, which differs from file to file, so they are
  // skipped. "WEBP" at byte 8 tells it from other RIFF files such as WAV.
  return b.size() >= 12 && std::memcmp(b.data(), "RIFF", 4) == 0 && std::memcmp(b.data() + 8, "WEBP", 4) == 0;
}

// P1 to P7 and white space: PBM, PGM and PPM plain and raw, and PAM.
bool IsNetpbm(Bytes b) { return b.size() >= 3 && b[0] == 'P' && b[1] >= '1' && b[1] <= '7' && std::isspace(b[2]); }

bool IsExr(Bytes b) { return b.size() >= 4 && b[0] == 0x76 && b[1] == 0x2F && b[2] == 0x31 && b[3] == 0x01; }

constexpr unsigned kAllDepths = DepthBit(8) | DepthBit(16) | DepthBit(32);
constexpr unsigned kGreyRgb = ModeBit(Mode::grey) | ModeBit(Mode::rgb);
constexpr unsigned kAllModes = ModeBit(Mode::grey) | ModeBit(Mode::rgb) | ModeBit(Mode::cmyk) | ModeBit(Mode::lab) |
                               ModeBit(Mode::multichannel) | ModeBit(Mode::duotone);

// Drops the options, which netpbm has no use for (its rows have settings 0), to fit the signature
// that writeStdio calls.
host::Problem WriteNetpbm(std::FILE* file, FileFormat format, const Picture& picture, const WriteOptions&) {
  return WritePnm(file, format, picture);
}

// PGM, PPM and PAM differ only in their names and in what they hold.
constexpr FormatRow NetpbmRow(FileFormat format, const char* name, const char* extension, unsigned modes,
                              std::int32_t extras, unsigned metadata) {
  // The three rows share matcher, reader, check and writer; holds and writeStdio are handed the
  // format, which is how they tell the three apart.
  return {.format = format,
          .name = name,
          .family = "netpbm",
          .names = {extension},
          .matches = IsNetpbm,
          .read = ReadPnm,
          .readPage = nullptr,
          .holds = CheckPnmHolds,
          .writeStdio = WriteNetpbm,
          .writeFd = nullptr,
          .settings = 0,
          .metadata = metadata,
          .orientation = OrientationHome::none,
          .raw = RawSamples::always,
          .depths = DepthBit(8) | DepthBit(16),
          .modes = modes,
          .extras = extras};
}

// In the order the documents list them.
constexpr FormatRow kFormats[] = {
    {.format = FileFormat::png,
     .name = "PNG",
     .family = "PNG",
     .names = {"png"},
     .matches = IsPng,
     .read = ReadPng,
     .readPage = nullptr,
     .holds = [](FileFormat, const Picture& p) { return CheckPngHolds(p); },
     .writeStdio =
         [](std::FILE* f, FileFormat, const Picture& p, const WriteOptions& o) {
           return WritePng(f, p, {o.pngLevel, o.threads, o.shouldStop});
         },
     .writeFd = nullptr,
     .settings = kPngLevel,
     .metadata = kIccProfile | kResolution | kText | kXmp | kExif | kGamma | kChromaticities | kSrgbIntent,
     .orientation = OrientationHome::exif,
     .raw = RawSamples::never,
     .depths = DepthBit(8) | DepthBit(16),
     .modes = kGreyRgb,
     .extras = 1},
    {.format = FileFormat::tiff,
     .name = "TIFF",
     .family = "TIFF",
     .names = {"tif", "tiff"},
     .matches = IsTiff,
     .read = ReadTiff,
     .readPage = ReadTiffPage,
     .holds = [](FileFormat, const Picture& p) { return CheckTiffHolds(p); },
     .writeStdio = nullptr,
     .writeFd = WriteTiff,
     .settings = kCompress | kDeflateLevel,
     .metadata = kIccProfile | kResolution | kText | kXmp | kExif | kChromaticities,
     .orientation = OrientationHome::own,
     .raw = RawSamples::uncompressed,
     .depths = kAllDepths,
     .modes = kAllModes,
     .extras = 65535,
     .textLeftOut = TiffTextLeftOut},
    {.format = FileFormat::jpeg,
     .name = "JPEG",
     .family = "JPEG",
     .names = {"jpg", "jpeg"},
     .matches = IsJpeg,
     .read = ReadJpeg,
     .readPage = nullptr,
     .holds = [](FileFormat, const Picture& p) { return CheckJpegHolds(p); },
     .writeStdio = [](std::FILE* f, FileFormat, const Picture& p,
                      const WriteOptions& o) { return WriteJpeg(f, p, o.quality.value_or(kDefaultJpegQuality)); },
     .writeFd = nullptr,
     .settings = kQuality,
     .metadata = kIccProfile | kResolution | kText | kXmp | kExif,
     .orientation = OrientationHome::exif,
     .raw = RawSamples::never,
     .depths = DepthBit(8),
     .modes = kGreyRgb | ModeBit(Mode::cmyk),
     .extras = 0,
     .blockLimits = {.icc = kMaxJpegIcc, .xmp = kMaxJpegXmp, .exif = kMaxJpegExif},
     // In the JFIF header, which CMYK's Adobe header replaces.
     .resolutionModes = ~ModeBit(Mode::cmyk)},
    {.format = FileFormat::webp,
     .name = "WebP",
     .family = "WebP",
     .names = {"webp"},
     .matches = IsWebp,
     .read = ReadWebp,
     .readPage = nullptr,
     .holds = [](FileFormat, const Picture& p) { return CheckWebpHolds(p); },
     .writeStdio = [](std::FILE* f, FileFormat, const Picture& p,
                      const WriteOptions& o) { return WriteWebp(f, p, o.quality); },
     .writeFd = nullptr,
     .settings = kQuality,
     .metadata = kIccProfile | kXmp | kExif,
     .orientation = OrientationHome::exif,
     .raw = RawSamples::never,
     .depths = DepthBit(8),
     .modes = kGreyRgb,
     .extras = 1,
     .maxSide = 16383},
    // One reader for every netpbm file, whichever of the three it is.
    NetpbmRow(FileFormat::pgm, "PGM", "pgm", ModeBit(Mode::grey), 0, 0),
    NetpbmRow(FileFormat::ppm, "PPM", "ppm", ModeBit(Mode::rgb), 0, 0),
    NetpbmRow(FileFormat::pam, "PAM", "pam", kGreyRgb | ModeBit(Mode::cmyk), 1, kText),
    {.format = FileFormat::exr,
     .name = "EXR",
     .family = "OpenEXR",
     .names = {"exr"},
     .matches = IsExr,
     .read = ReadExr,
     .readPage = nullptr,
     .holds = [](FileFormat, const Picture& p) { return CheckExrHolds(p); },
     .writeStdio = [](std::FILE* f, FileFormat, const Picture& p,
                      const WriteOptions& o) { return WriteExr(f, p, o.threads); },
     .writeFd = nullptr,
     .settings = 0,
     .metadata = kResolution | kText | kXmp | kExrAttributes | kChromaticities,
     .orientation = OrientationHome::none,
     .raw = RawSamples::never,
     .depths = DepthBit(32),
     .modes = kGreyRgb,
     .extras = 1},
};

// "a, b or c".
std::string Listed(const std::vector<std::string>& items) {
  std::string list;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // The last of several items gets " or ", the first gets nothing, the others ", ". The
    // first-item test must come first: with one item, i + 1 equals the size as well, and the list
    // would start with " or ". No items give "".
    list += (i == 0 ? "" : i + 1 == items.size() ? " or " : ", ") + items[i];
  }
  return list;
}

std::string Lower(std::string text) {
  // The character goes in as unsigned char because tolower is undefined for negative values, which
  // bytes above 127 are where char is signed.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}

// Compares in lower case, so "TIF" finds "tif"; the names in the table must therefore be lower
// case themselves. When nothing matches, as for an empty name, `format` keeps its old value.
bool FindByName(const std::string& name, FileFormat& format) {
  const std::string lower = Lower(name);
  for (const FormatRow& e : kFormats) {
    for (const char* n : e.names) {
      // A row with fewer names than the array has room for leaves the rest null, so they are
      // tested before use here and in the other loops over names.
      if (n && lower == n) {
        format = e.format;
        return true;
      }
    }
  }
  return false;
}

// Every name the table knows, "a, b or c", each after `prefix`.
std::string NameList(const char* prefix) {
  std::vector<std::string> names;
  for (const FormatRow& e : kFormats) {
    for (const char* n : e.names) {
      if (n) names.push_back(prefix + std::string(n));
    }
  }
  return Listed(names);
}

}  // namespace

// The table has static storage, so the span stays valid for the whole run.
std::span<const FormatRow> FormatTable() { return kFormats; }

const FormatRow& RowOf(FileFormat format) {
  for (const FormatRow& row : kFormats) {
    if (row.format == format) return row;
  }
  // A format without a row gets the first row, PNG's, with no error. A new FileFormat value
  // therefore needs its row in kFormats before anything here treats it rightly.
  return kFormats[0];
}

// Takes only the first name of each row, so TIFF shows as ".tif" and JPEG as ".jpg". The order of
// a row's names matters for this and for the hint in CheckFormatHolds.
std::string UsualExtensions() {
  std::vector<std::string> names;
  for (const FormatRow& row : kFormats) names.push_back(std::string(".") + row.names[0]);
  return Listed(names);
}

// Built from the display names and not the extensions: "tiff" and "jpeg" here, where
// UsualExtensions has ".tif" and ".jpg".
std::string FormatNames() {
  std::vector<std::string> names;
  for (const FormatRow& row : kFormats) names.push_back(LowerCaseName(row.format));
  return Listed(names);
}

std::string LowerCaseName(FileFormat format) { return Lower(RowOf(format).name); }

std::string UnknownContentReason() {
  std::vector<std::string> families;
  for (const FormatRow& row : kFormats) {
    // Each family is named once, at its first row: PGM, PPM and PAM together give one "netpbm".
    // The text becomes "not a PNG, TIFF, JPEG, WebP, netpbm or OpenEXR file".
    if (std::find(families.begin(), families.end(), row.family) == families.end()) families.push_back(row.family);
  }
  return "not a " + Listed(families) + " file";
}

// An empty Problem means success. A path without an extension, "-" among them, ends in the message
// that asks for --format.
host::Problem FormatFromPath(const std::string& path, FileFormat& format) {
  if (FindByName(Extension(path), format)) return {};
  return "cannot tell the format of '" + path + "': name it " + NameList(".") + ", or give --format";
}

// Takes the same names as the extensions, without the dot, so both "jpg" and "jpeg" work in either
// case.
host::Problem FormatFromName(const std::string& name, FileFormat& format) {
  if (FindByName(name, format)) return {};
  return "unknown --format '" + name + "': use " + NameList("");
}

const char* FormatName(FileFormat format) { return RowOf(format).name; }

std::optional<FileFormat> FormatOfBytes(Bytes bytes) {
  for (const FormatRow& e : kFormats) {
    // The first match wins. The netpbm rows share one matcher, so a PPM or PAM file is reported as
    // pgm too; decoding is unaffected because the three rows share ReadPnm. Do not take the result
    // as the exact netpbm kind.
    if (e.matches(bytes)) return e.format;
  }
  return std::nullopt;
}

// Reads all of `path`, or standard input for "-", into `bytes`. `limit` holds for any input;
// content with a known picture signature may go on to pictureLimit when that is larger. An empty
// Problem means success; after a failed read `bytes` holds what had come until then.
host::Problem ReadInput(const std::string& path, std::vector<std::uint8_t>& bytes, std::uint64_t limit,
                        const std::string& limitText, const InputLimit& pictureLimit) {
  bytes.clear();
  const bool standardInput = path == "-";
  const int fd = standardInput ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  struct stat info {};
  if (fstat(fd, &info) == 0) {
    // Opening a folder for reading succeeds, so it is caught here, with a clearer reason than a
    // failing read would give.
    if (S_ISDIR(info.st_mode)) {
      if (!standardInput) close(fd);
      return "it is a folder";
    }
    // A regular file tells its size beforehand, so one that is too large is refused before its
    // content is loaded. Pipes report no such size and are caught in the loop below.
    if (S_ISREG(info.st_mode) && std::uint64_t(info.st_size) > limit) {
      std::uint8_t head[16] = {};
      // pread leaves the file position where it is, so the loop below still reads these bytes. 16
      // bytes cover the longest signature, WebP's 12.
      const ssize_t got = pread(fd, head, sizeof head, 0);
      const bool picture =
          pictureLimit.bytes > limit && got > 0 && FormatOfBytes(Bytes(head, std::size_t(got))).has_value();
      if (!picture || std::uint64_t(info.st_size) > pictureLimit.bytes) {
        if (!standardInput) close(fd);
        return "it is larger than " + (picture ? pictureLimit.text : limitText);
      }
    }
    // A regular file's size saves the doublings; pipes grow as they come.
    if (S_ISREG(info.st_mode) && info.st_size > 0) bytes.reserve(std::size_t(info.st_size) + 1);
  }
  // From here `used` counts the bytes read, while bytes.size() is the room made for them; the two
  // agree again only at the final resize.
  std::string problem;
  std::size_t used = 0;
  bool widened = false;
  for (;;) {
    if (used > limit) {
      // Past the first limit the signature is in: a picture reads on.
      if (!widened && pictureLimit.bytes > limit && FormatOfBytes(Bytes(bytes.data(), used))) {
        // Raises the limit once and tests again, since `used` may be past the new limit too. With
        // `widened` set, a second overrun ends in the error with the picture limit's text.
        limit = pictureLimit.bytes;
        widened = true;
        continue;
      }
      problem = "it is larger than " + (widened ? pictureLimit.text : limitText);
      break;
    }
    // Grows to the reserved capacity or by at least 64 KiB. For a regular file of 100000 bytes the
    // capacity is at least 100001: the spare byte leaves room for the read that returns 0, so the
    // buffer need not grow just to find the end.
    if (used == bytes.size()) bytes.resize(std::max(bytes.capacity(), used + (std::size_t(1) << 16)));
    // One byte past the limit tells that there is more.
    std::size_t room = bytes.size() - used;
    // `used` is at most `limit` here, so the subtraction cannot wrap. With limit 10 and nothing
    // read, room becomes 11; an 11th byte makes `used` pass the limit on the next turn. The new
    // room never exceeds the old.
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
  // The reason was already taken from errno, which close may change. Standard input stays open, as
  // it was not opened here.
  if (!standardInput) close(fd);
  bytes.resize(used);
  return problem;
}

// Chooses the reader by content. A row with readPage gets `page` as it is; for the others a page
// above 1 is an error and any other value reads the one picture.
host::Problem DecodePicture(Bytes bytes, Picture& picture, const MemoryBudget& budget, std::int32_t page) {
  if (const std::optional<FileFormat> format = FormatOfBytes(bytes)) {
    const FormatRow& row = RowOf(*format);
    if (row.readPage) return row.readPage(bytes, picture, budget, page);
    if (page > 1) {
      std::vector<std::string> paged;
      for (const FormatRow& other : kFormats) {
        if (other.readPage) paged.push_back(other.name);
      }
      return std::string("a ") + row.name + " file holds one picture: --page is for multi-page " + Listed(paged);
    }
    return row.read(bytes, picture, budget);
  }
  // Empty input matches no signature, so it arrives here and gets a reason of its own.
  if (bytes.empty()) return "the file is empty";
  return UnknownContentReason();
}

host::Problem ReadPicture(const std::string& path, Picture& picture, const MemoryBudget& budget, std::int32_t page) {
  std::vector<std::uint8_t> bytes;
  const host::Problem problem =
      ReadInput(path, bytes, budget.bytes, "the memory budget of " + SizeText(budget.bytes) + " (--max-memory)");
  if (problem) {
    // ReadInput returns only text, so "(--max-memory)" in the reason marks a refusal by the
    // budget, as against a folder or a failed open. The limit text passed above must keep that
    // wording, or the budget is not told.
    if (problem.reason.find("(--max-memory)") != std::string::npos) budget.Refused();
    return problem;
  }
  return DecodePicture(bytes, picture, budget, page);
}

namespace {

// Why the format cannot hold the picture, without a way out.
host::Problem CheckHolds(FileFormat format, const Picture& picture) { return RowOf(format).holds(format, picture); }

}  // namespace

// Lists every name of each format whose check passes, each after `prefix`; "" when none can hold
// the picture.
std::string FormatNamesHolding(const Picture& picture, const char* prefix) {
  std::vector<std::string> names;
  for (const FormatRow& row : kFormats) {
    if (CheckHolds(row.format, picture)) continue;
    for (const char* n : row.names) {
      if (n) names.push_back(prefix + std::string(n));
    }
  }
  return Listed(names);
}

// The ways out are found by asking the checks, so that each one named works:
// another depth, leaving the metadata out, or another format.
host::Problem CheckFormatHolds(FileFormat format, const Picture& picture) {
  const host::Problem problem = CheckHolds(format, picture);
  if (!problem) return {};
  // The picture's shape and metadata, without its samples.
  Picture probe;
  // With no samples copied, trying the probe on many formats costs little, but it works only while
  // the `holds` checks look at nothing beyond the fields set here.
  probe.mode = picture.mode;
  probe.modePlanes = picture.modePlanes;
  probe.extras = picture.extras;
  probe.metadata = picture.metadata;
  probe.document.width = picture.document.width;
  probe.document.height = picture.document.height;
  probe.document.planes = picture.document.planes;
  probe.document.bitsPerSample = picture.document.bitsPerSample;
  std::vector<std::string> depths, ways;
  for (const std::int32_t bits : {8, 16, 32}) {
    probe.document.bitsPerSample = bits;
    // The picture's own depth is passed over, as it has just failed.
    if (bits != picture.document.bitsPerSample && !CheckHolds(format, probe)) {
      depths.push_back(std::to_string(bits));
    }
  }
  if (!depths.empty()) ways.push_back("give --depth " + Listed(depths));
  // The depth goes back before --strip is tried, and the metadata before other formats are, so
  // that each way is tested alone and works without the others.
  probe.document.bitsPerSample = picture.document.bitsPerSample;
  probe.metadata = {};
  if (!CheckHolds(format, probe)) ways.push_back("give --strip");
  probe.metadata = picture.metadata;
  std::vector<std::string> extensions;
  for (const FormatRow& e : kFormats) {
    if (e.format != format && !CheckHolds(e.format, probe)) extensions.push_back(std::string(".") + e.names[0]);
  }
  if (!extensions.empty()) ways.push_back("write a " + Listed(extensions) + " file");
  std::string hint;
  // Depths 8 and 16 together with --strip give "give --depth 8 or 16, or give --strip". Without
  // any way out, the check's own reason is returned unchanged.
  for (const std::string& way : ways) hint += (hint.empty() ? "" : ", or ") + way;
  return hint.empty() ? problem : problem.reason + "; " + hint;
}

namespace {

// Whether a block of this size fits the format's limit (0: none).
bool Fits(std::size_t size, std::size_t limit) { return limit == 0 || size <= limit; }

// " of 70000 bytes (JPEG holds 65527)" where the format limits the block's size.
std::string SizeAgainstLimit(FileFormat format, std::size_t size, std::size_t limit) {
  if (limit == 0) return "";
  return " of " + std::to_string(size) + " bytes (" + FormatName(format) + " holds " + std::to_string(limit) + ")";
}

bool HoldsExif(FileFormat format, const Metadata& m) {
  const FormatRow& row = RowOf(format);
  // An empty block fits, so an orientation set only in m.orientation counts as held wherever the
  // format has Exif. A block over the limit is lost, and the orientation is reported lost with it.
  return (row.metadata & kExif) && Fits(m.exif.size(), row.blockLimits.exif);
}

// What each item is called in a warning, whether the picture has it and
// whether the format holds it.
struct MetadataItem {
  // Goes into the warning as it stands. MetadataLeftOut takes a colon in it as a sign that the
  // name already tells the consequence.
  std::string name;
  bool present;
  bool held;
};

std::vector<MetadataItem> MetadataItems(FileFormat format, const Picture& picture) {
  const Metadata& m = picture.metadata;
  const FormatRow& row = RowOf(format);
  const BlockLimits& limits = row.blockLimits;
  const auto holds = [kinds = row.metadata](MetadataKind kind) { return (kinds & kind) != 0; };
  std::vector<std::string> textKeys;
  std::size_t xmp = 0;
  for (const TextItem& item : m.text) {
    if (item.key == kXmpKeyword) {
      // XMP arrives among the text items but is judged apart, since WebP holds XMP and no other
      // text. The largest packet is what is measured against the limit.
      xmp = std::max(xmp, item.value.size());
    } else {
      textKeys.push_back(item.key);
    }
  }
  // Some text a format holds only as far as it can (TIFF's XMP packet).
  const bool someTextLeftOut = row.textLeftOut && !(textKeys = row.textLeftOut(m)).empty();
  // Where the row has textLeftOut, textKeys now has just the keys that will be lost, so the
  // warning names those and not the text that is kept.
  std::string keys;
  for (const std::string& key : textKeys) {
    if (keys.find(key) == std::string::npos) keys += (keys.empty() ? "" : ", ") + key;
  }
  const std::uint16_t orientation = ShownOrientation(m);
  return {
      {"ICC profile" + SizeAgainstLimit(format, m.icc.size(), limits.icc), !m.icc.empty(),
       holds(kIccProfile) && Fits(m.icc.size(), limits.icc)},
      {"resolution", m.resolution.has_value(),
       holds(kResolution) && (row.resolutionModes & ModeBit(picture.mode)) != 0},
      {"text (" + keys + ")", !keys.empty(), holds(kText) && !someTextLeftOut},
      {"XMP" + SizeAgainstLimit(format, xmp, limits.xmp), xmp > 0, holds(kXmp) && Fits(xmp, limits.xmp)},
      {"Exif" + SizeAgainstLimit(format, m.exif.size(), limits.exif), !m.exif.empty(), HoldsExif(format, m)},
      {"orientation (" + std::to_string(orientation) + "): viewers will show it turned or mirrored against the input",
       orientation != 1, row.orientation == OrientationHome::own || HoldsExif(format, m)},
      {"OpenEXR attributes", !m.exrAttributes.empty(), holds(kExrAttributes)},
      {"OpenEXR channels other than the picture's", !m.exrChannels.empty(), holds(kExrAttributes)},
      {"gamma (" + std::to_string(m.gamma.value_or(0) / 100000.0).substr(0, 7) + ")", m.gamma.has_value(),
       holds(kGamma)},
      {"chromaticities", m.chromaticities.has_value(), holds(kChromaticities)},
      {"sRGB rendering intent", m.srgbIntent.has_value(), holds(kSrgbIntent)},
  };
}

}  // namespace

std::uint16_t ShownOrientation(const Metadata& m) {
  // An orientation other than 1 (upright) in the metadata wins; otherwise the Exif block's counts.
  // With 6 there and 3 in Exif the result is 6; with 1 there and 6 in Exif it is 6 too.
  return m.orientation != 1 ? m.orientation : ExifOrientation(m.exif);
}

namespace {

// A file of raw samples holds at least their bytes: they are reserved
// on the file system at once, as one extent, rather than block by block as
// the writes come, which took a quarter of such a write's time on ext4. The
// file's size stays as it is; where nothing can be reserved (a pipe, a file
// system without it) the writes do it as before.
void ReserveSamples(int fd, FileFormat format, const Picture& picture, const WriteOptions& options) {
#ifdef __linux__
  const RawSamples raw = RowOf(format).raw;
  const bool uncompressed = raw == RawSamples::always ||
                            (raw == RawSamples::uncompressed && options.tiffCompression == TiffCompression::none);
  const host::Document& d = picture.document;
  // Gives the position where the samples will start to be written, and fails on a pipe, which ends
  // the attempt.
  const off_t at = lseek(fd, 0, SEEK_CUR);
  if (!uncompressed || at < 0) return;
  // Starting with off_t makes the whole product as wide as off_t. Four planes of 30000 by 30000
  // 16-bit samples are 7200000000 bytes, too many for 32 bits.
  const off_t bytes = off_t(d.planes) * d.height * d.width * (d.bitsPerSample / 8);
  (void)fallocate(fd, FALLOC_FL_KEEP_SIZE, at, bytes);
#else
  (void)fd, (void)format, (void)picture, (void)options;
#endif
}

}  // namespace

std::vector<std::string> MetadataLeftOut(FileFormat format, const Picture& picture) {
  std::vector<std::string> warnings;
  for (const MetadataItem& item : MetadataItems(format, picture)) {
    // Only what the picture has and the format cannot hold is worth a warning.
    if (!item.present || item.held) continue;
    const bool said = item.name.find(':') != std::string::npos;  // says what follows itself
    warnings.push_back(std::string(FormatName(format)) + " output cannot hold the input's " + item.name +
                       (said ? "" : ": it is left out"));
  }
  return warnings;
}

// Writes through the row's writeFd if it has one, else through writeStdio; each row must set one
// of the two. On the stdio path `fd` is closed here whatever happens, so the caller must not close
// it again.
host::Problem WritePicture(int fd, const std::string& name, FileFormat format, const Picture& picture,
                           const WriteOptions& options) {
  ReserveSamples(fd, format, picture, options);
  const FormatRow& row = RowOf(format);
  if (row.writeFd) return row.writeFd(fd, name, picture, options);
  std::FILE* file = fdopen(fd, "wb");
  if (!file) {
    // errno is saved first, since close may overwrite it.
    const std::string reason = std::strerror(errno);
    close(fd);
    return reason;
  }
  // A large stdio buffer: encoders hand over rows or chunks of a few kilobytes.
  std::setvbuf(file, nullptr, _IOFBF, std::size_t(1) << 20);
  // The first failure keeps its reason: the later steps set `problem` only while it is empty. The
  // flush must come before fsync, which reaches only what has left the stdio buffer.
  std::string problem = row.writeStdio(file, format, picture, options).reason;
  const std::string failed = std::string("cannot write ") + FormatName(format) + ": ";
  // A library may leave a failed write unchecked (libnetpbm's header lines):
  // the stream's error flag still tells.
  if (problem.empty() && (std::fflush(file) != 0 || std::ferror(file) || (options.sync && fsync(fileno(file)) != 0))) {
    problem = failed + std::strerror(errno);
  }
  // fclose stands first in the condition so that it runs even after an earlier failure; the other
  // way round, the stream and its descriptor would stay open. Its own result counts because
  // closing can still report a failed write.
  if (std::fclose(file) != 0 && problem.empty()) problem = failed + std::strerror(errno);
  return problem;
}

}  // namespace orvel
