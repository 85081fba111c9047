// The netpbm formats through libnetpbm: PBM, PGM, PPM and PAM in, PGM, PPM
// and PAM out, at 8 and 16 bits.
#include <netpbm/pam.h>
#include <netpbm/pgm.h>
#include <netpbm/ppm.h>

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "files/image_files.h"
#include "files/interleave.h"
#include "files/one_line.h"

namespace orvel {

namespace {

// libnetpbm reports through process-wide hooks and ends the call by jumping
// to the buffer it was given; PnmJumpScope lets one thread in at a time.
std::string& LastPnmError() {
  static std::string message;
  return message;
}

void OnPnmError(const char* message) { LastPnmError() = OneLine(message); }
void OnPnmMessage(const char*) {}

// libnetpbm's error jump is one process-wide buffer, so calls into it from
// the workers of a batch take turns.
std::mutex& PnmLock() {
  static std::mutex lock;
  return lock;
}

// Holds libnetpbm for the life of the object, its errors pointed at `jump`.
struct PnmJumpScope {
  std::lock_guard<std::mutex> hold{PnmLock()};
  explicit PnmJumpScope(std::jmp_buf* jump) {
    static const bool initialised = [] {
      pm_init("orvel", 0);
      pm_setusererrormsgfn(OnPnmError);
      pm_setusermessagefn(OnPnmMessage);
      return true;
    }();
    (void)initialised;
    LastPnmError().clear();
    pm_setjmpbufsave(jump, &saved);
  }
  ~PnmJumpScope() { pm_setjmpbuf(saved); }
  std::jmp_buf* saved = nullptr;
};

// libnetpbm reads a PAM header a line at a time into a fixed buffer and
// mishandles a line that does not fit (overlapping copies), so such headers
// are refused before it sees them. Real headers have short lines.
constexpr std::size_t kMaxPamHeaderLine = 200;

// How much of the record the library may read or fill: up to the comments.
// (Its own PAM_STRUCT_SIZE does this through a null pointer.)
constexpr unsigned kPamLength = unsigned(offsetof(pam, comment_p) + sizeof(pam::comment_p));

// The kinds of tuple the command knows; any other is planes of no set kind.
struct TupleKind {
  const char* name;
  Mode mode;
  std::int32_t modePlanes;
  std::int32_t alphaPlanes;
};

constexpr TupleKind kTupleKinds[] = {
    {PAM_PGM_TUPLETYPE, Mode::grey, 1, 0},
    {PAM_PGM_TUPLETYPE "_ALPHA", Mode::grey, 1, 1},
    {PAM_PPM_TUPLETYPE, Mode::rgb, 3, 0},
    {PAM_PPM_TUPLETYPE "_ALPHA", Mode::rgb, 3, 1},
    {"CMYK", Mode::cmyk, 4, 0},
    {"CMYK_ALPHA", Mode::cmyk, 4, 1},
    // Read only: the first kind of a mode is the one written.
    {PAM_PBM_TUPLETYPE, Mode::grey, 1, 0},
    {PAM_PBM_TUPLETYPE "_ALPHA", Mode::grey, 1, 1},
};

// The most planes a tuple of no set kind may have: the most a TIFF
// multichannel picture here may have.
constexpr unsigned kMaxTupleDepth = 64;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// The state a jump may leave behind, owned outside the jumping frame.
struct PnmRow {
  tuple* row = nullptr;
  const char* comments = nullptr;  // the library's, read from a header
  std::string written;             // the comments to write
  ~PnmRow() {
    if (row) pnm_freepamrow(row);
    std::free(const_cast<char*>(comments));
  }
};

// libnetpbm reads and writes comments in PAM headers only, a line each,
// after the first line. The recipe is the last of them, from a line that
// starts as every recording does; the others are one text item under PNG's
// "Comment".
constexpr const char* kCommentKeyword = "Comment";

void ReadPnmComments(std::string_view comments, Metadata& m) {
  std::size_t recipe = comments.substr(0, kRecipeStart.size()) == kRecipeStart ? 0 : std::string_view::npos;
  const std::string line = "\n" + std::string(kRecipeStart);
  if (recipe != 0 && comments.find(line) != std::string_view::npos) recipe = comments.find(line) + 1;
  std::string_view text = comments.substr(0, recipe);
  if (recipe != std::string_view::npos) m.recipe = comments.substr(recipe);
  while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  if (!text.empty()) {
    TextItem item;
    item.key = kCommentKeyword;
    item.value = text;
    m.text.push_back(std::move(item));
  }
}

// The comments to write: every text item but XMP ("Key: value", a "Comment"
// as it is), then the recipe. A line too long for readers (kMaxPamHeaderLine)
// leaves out its item, or the recipe.
std::string PnmComments(const Metadata& m) {
  const auto fits = [](std::string_view text) {
    for (std::size_t at = 0; at <= text.size();) {
      const std::size_t end = std::min(text.find('\n', at), text.size());
      if (end - at + 1 >= kMaxPamHeaderLine) return false;
      at = end + 1;
    }
    return true;
  };
  std::string comments;
  for (const TextItem& item : m.text) {
    if (item.key == kXmpKeyword) continue;
    const std::string text = item.key == kCommentKeyword ? item.value : item.key + ": " + item.value;
    if (fits(text)) comments += text + "\n";
  }
  if (fits(m.recipe)) comments += m.recipe;
  return comments;
}

// From 0..maxval to 0..255 or 0..65535, rounding to nearest; exact for the
// usual 255 and 65535.
std::uint8_t To8(sample v, sample maxval) { return std::uint8_t((v * 255 + maxval / 2) / maxval); }
std::uint16_t To16(sample v, sample maxval) { return std::uint16_t((v * 65535 + maxval / 2) / maxval); }

host::Problem DescribeTuple(const pam& header, Picture& picture) {
  for (const TupleKind& kind : kTupleKinds) {
    if (std::strcmp(header.tuple_type, kind.name) == 0 &&
        header.depth == unsigned(kind.modePlanes + kind.alphaPlanes)) {
      picture.mode = kind.mode;
      picture.modePlanes = kind.modePlanes;
      picture.extras.assign(std::size_t(kind.alphaPlanes), ExtraKind::unassociatedAlpha);
      return {};
    }
  }
  if (header.depth < 1 || header.depth > kMaxTupleDepth) {
    return "netpbm tuples of " + std::to_string(header.depth) + " samples are not supported (1 to " +
           std::to_string(kMaxTupleDepth) + ")";
  }
  picture.mode = header.depth == 1 ? Mode::grey : Mode::multichannel;
  picture.modePlanes = std::int32_t(header.depth);
  picture.extras.clear();
  return {};
}

// The fewest bytes the file can code its samples in: raw samples take their
// bytes, raw PBM a bit a pixel, plain ones at least a character each.
std::uint64_t CodedBytes(const pam& header) {
  const std::uint64_t width = std::uint64_t(header.width), height = std::uint64_t(header.height);
  if (header.format == RPBM_FORMAT) return (width + 7) / 8 * height;
  const bool raw = header.format == RPGM_FORMAT || header.format == RPPM_FORMAT || header.format == PAM_FORMAT;
  return width * height * header.depth * (raw ? header.bytes_per_sample : 1);
}

host::Problem DecodePnm(std::FILE* file, std::uint64_t fileBytes, const MemoryBudget& budget, PnmRow& row,
                        Picture& picture) {
  pam header{};
  header.comment_p = &row.comments;
  pnm_readpaminit(file, &header, kPamLength);
  if (header.width > kMaxSide || header.height > kMaxSide) {
    return std::to_string(header.width) + " x " + std::to_string(header.height) + " is larger than the host's " +
           std::to_string(kMaxSide) + " x " + std::to_string(kMaxSide);
  }
  if (host::Problem problem = DescribeTuple(header, picture)) return problem;
  const sample maxval = header.maxval;
  const std::int32_t bits = maxval > 255 ? 16 : 8;
  const Claim claim{std::uint64_t(header.width), std::uint64_t(header.height), header.depth, bits};
  const std::uint64_t rowBytes = std::uint64_t(header.width) * (header.depth * sizeof(sample) + sizeof(tuple));
  if (host::Problem problem = CheckClaim(claim, CodedBytes(header), fileBytes, 1, budget, rowBytes)) {
    return problem;
  }
  host::Document& d = picture.document;
  d.width = header.width;
  d.height = header.height;
  d.planes = std::int32_t(header.depth);
  d.bitsPerSample = bits;
  d.colorMode = ColorModeCode(picture.mode);
  d.rowStride = d.width * (bits / 8);
  AllocateSamples(d);
  row.row = pnm_allocpamrow(&header);
  for (std::int32_t y = 0; y < d.height; ++y) {
    pnm_readpamrow(&header, row.row);
    for (std::int32_t p = 0; p < d.planes; ++p) {
      if (bits == 8) {
        std::uint8_t* out = d.Row(p, y);
        for (std::int32_t x = 0; x < d.width; ++x) out[x] = To8(row.row[x][p], maxval);
      } else {
        std::uint16_t* out = Row16(d, p, y);
        for (std::int32_t x = 0; x < d.width; ++x) out[x] = To16(row.row[x][p], maxval);
      }
    }
  }
  picture.metadata = {};
  if (row.comments) ReadPnmComments(row.comments, picture.metadata);
  return {};
}

const char* TupleTypeOf(const Picture& picture) {
  for (const TupleKind& kind : kTupleKinds) {
    if (kind.mode == picture.mode && std::size_t(kind.alphaPlanes) == picture.extras.size()) return kind.name;
  }
  return "";
}

void EncodePnm(std::FILE* file, FileFormat format, const Picture& picture, PnmRow& row) {
  const host::Document& d = picture.document;
  pam header{};
  header.size = sizeof header;
  header.len = kPamLength;
  header.file = file;
  header.format = format == FileFormat::pgm ? RPGM_FORMAT : format == FileFormat::ppm ? RPPM_FORMAT : PAM_FORMAT;
  header.plainformat = 0;
  header.width = d.width;
  header.height = d.height;
  header.depth = unsigned(d.planes);
  header.maxval = d.bitsPerSample == 8 ? 255 : 65535;
  std::strncpy(header.tuple_type, TupleTypeOf(picture), sizeof header.tuple_type - 1);
  row.written = PnmComments(picture.metadata);
  const char* commentText = row.written.c_str();
  if (!row.written.empty()) header.comment_p = &commentText;
  pnm_writepaminit(&header);
  // The raster of a raw file of maxval 255 or 65535 is the samples
  // themselves, interleaved, 16-bit ones high byte first: written in bands
  // of about a megabyte rather than through the library's tuples, which
  // cost several times the write.
  const std::int32_t bytes = d.bitsPerSample / 8;
  const std::size_t rowBytes = std::size_t(d.width) * std::size_t(d.planes) * std::size_t(bytes);
  const std::int32_t bandRows =
      std::int32_t(std::clamp<std::size_t>((std::size_t(1) << 20) / rowBytes, 1, std::size_t(std::max(d.height, 1))));
  std::vector<std::uint8_t> band(rowBytes * std::size_t(bandRows));
  std::vector<const std::uint8_t*> planes(std::size_t(d.planes));
  for (std::int32_t top = 0; top < d.height; top += bandRows) {
    const std::int32_t rows = std::min(bandRows, d.height - top);
    for (std::int32_t y = 0; y < rows; ++y) {
      for (std::int32_t p = 0; p < d.planes; ++p) planes[std::size_t(p)] = d.Row(p, top + y);
      InterleaveRow(planes.data(), d.planes, d.width, RowCoding{bytes, 0, true},
                    band.data() + std::size_t(y) * rowBytes);
    }
    // A failed write leaves the stream's error flag for the caller.
    if (std::fwrite(band.data(), rowBytes, std::size_t(rows), file) != std::size_t(rows)) return;
  }
}

}  // namespace

host::Problem CheckPnmHolds(FileFormat format, const Picture& picture) {
  const char* name = FormatName(format);
  const host::Document& d = picture.document;
  if (d.bitsPerSample == 32) {
    return std::string(name) + " holds 8- and 16-bit samples, not 32-bit float";
  }
  const bool grey = picture.mode == Mode::grey, rgb = picture.mode == Mode::rgb;
  if ((format == FileFormat::pgm && !grey) || (format == FileFormat::ppm && !rgb) || !*TupleTypeOf(picture)) {
    if (picture.extras.size() > 1) {
      return std::string(name) + " holds at most one alpha plane, this picture has " +
             std::to_string(picture.extras.size()) + " extra planes";
    }
    return std::string(name) + " cannot hold " + ModeName(picture.mode) + " pictures";
  }
  if (format != FileFormat::pam && !picture.extras.empty()) {
    return std::string(name) + " cannot hold an alpha plane";
  }
  return {};
}

host::Problem CheckPamHeaderLines(Bytes bytes) {
  if (bytes.size() < 2 || bytes[0] != 'P' || bytes[1] != '7') return {};
  std::size_t lineStart = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\n') {
      if (i - lineStart >= kMaxPamHeaderLine) {
        return "corrupt netpbm file: a PAM header line longer than " + std::to_string(kMaxPamHeaderLine) + " bytes";
      }
      continue;
    }
    static constexpr char kEnd[] = "ENDHDR";
    if (i - lineStart >= sizeof kEnd - 1 && std::memcmp(&bytes[lineStart], kEnd, sizeof kEnd - 1) == 0) return {};
    lineStart = i + 1;
  }
  return {};
}

host::Problem ReadPnm(Bytes bytes, Picture& picture, const MemoryBudget& budget) {
  if (bytes.empty()) return "the file is empty";
  if (host::Problem problem = CheckPamHeaderLines(bytes)) return problem;
  std::unique_ptr<std::FILE, FileCloser> file(fmemopen(const_cast<std::uint8_t*>(bytes.data()), bytes.size(), "rb"));
  if (!file) return std::strerror(errno);
  auto row = std::make_unique<PnmRow>();
  std::jmp_buf jump;
  PnmJumpScope scope(&jump);
  if (setjmp(jump)) return "corrupt netpbm file: " + LastPnmError();
  return DecodePnm(file.get(), bytes.size(), budget, *row, picture);
}

host::Problem WritePnm(std::FILE* file, FileFormat format, const Picture& picture) {
  auto row = std::make_unique<PnmRow>();
  std::jmp_buf jump;
  PnmJumpScope scope(&jump);
  if (setjmp(jump)) return std::string("cannot write ") + FormatName(format) + ": " + LastPnmError();
  EncodePnm(file, format, picture, *row);
  return {};
}

}  // namespace orvel
