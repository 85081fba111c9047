// OpenEXR for float pictures: grey (Y) or RGB, with or without alpha (A).
// Written as 32-bit float with lossless ZIP compression; read from float,
// half or unsigned channels, which the library converts to float.
#include <fcntl.h>
#include <unistd.h>

#include <Iex.h>
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfInputFile.h>
#include <ImfOpaqueAttribute.h>
#include <ImfOutputFile.h>
#include <ImfStandardAttributes.h>
#include <ImfStringAttribute.h>
#include <ImfThreading.h>
#include <ImfVersion.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>

#include "files/image_files.h"
#include "files/one_line.h"

namespace orvel {

namespace {

// A file in memory as the library reads it. Reading past the end throws,
// as the library's own streams do.
class MemoryStream : public Imf::IStream {
 public:
  explicit MemoryStream(Bytes bytes) : Imf::IStream("input"), bytes_(bytes) {}
  bool isMemoryMapped() const override { return true; }
  bool read(char c[], int n) override {
    const char* from = Take(n);
    if (n > 0) std::memcpy(c, from, std::size_t(n));
    return at_ < bytes_.size();
  }
  char* readMemoryMapped(int n) override { return const_cast<char*>(Take(n)); }
  std::uint64_t tellg() override { return at_; }
  void seekg(std::uint64_t pos) override { at_ = pos; }

 private:
  const char* Take(int n) {
    if (n < 0 || at_ > bytes_.size() || std::uint64_t(n) > bytes_.size() - at_) {
      throw Iex::InputExc("the file ends early");
    }
    const char* p = reinterpret_cast<const char*>(bytes_.data() + at_);
    at_ += std::uint64_t(n);
    return p;
  }
  Bytes bytes_;
  std::uint64_t at_ = 0;
};

// The output file; the library seeks back to fill in its offset table. It
// does that in its destructor, which swallows every exception, so the stream
// keeps the first failure for the caller to see afterwards. It throws none
// while the rows are written either: that exception would unwind past the
// library's compressing threads and free their buffers under them (the
// thread sanitizer reports it); with the failure kept, the rows finish as
// usual and the file is thrown away.
class FileStream : public Imf::OStream {
 public:
  explicit FileStream(std::FILE* file) : Imf::OStream("output"), file_(file) {}
  void write(const char c[], int n) override {
    if (std::fwrite(c, 1, std::size_t(n), file_) != std::size_t(n)) Fail();
  }
  std::uint64_t tellp() override { return std::uint64_t(ftello(file_)); }
  void seekp(std::uint64_t pos) override {
    if (fseeko(file_, off_t(pos), SEEK_SET) != 0) Fail();
  }
  int error() const { return error_; }

 private:
  void Fail() {
    if (error_ == 0) error_ = errno != 0 ? errno : EIO;
  }
  std::FILE* file_;
  int error_ = 0;
};

// An attribute's value as the file holds it.
class BytesStream : public Imf::OStream {
 public:
  BytesStream() : Imf::OStream("attribute") {}
  void write(const char c[], int n) override {
    if (n <= 0) return;
    if (at_ + std::uint64_t(n) > bytes.size()) bytes.resize(at_ + std::uint64_t(n));
    std::memcpy(bytes.data() + at_, c, std::size_t(n));
    at_ += std::uint64_t(n);
  }
  std::uint64_t tellp() override { return at_; }
  void seekp(std::uint64_t pos) override { at_ = pos; }
  std::vector<std::uint8_t> bytes;

 private:
  std::uint64_t at_ = 0;
};

// The written file read back through its descriptor, for the check that
// every chunk is in it.
class WrittenStream : public Imf::IStream {
 public:
  explicit WrittenStream(int fd) : Imf::IStream("output"), fd_(fd) {}
  bool read(char c[], int n) override {
    for (int done = 0; done < n;) {
      const ssize_t got = pread(fd_, c + done, std::size_t(n - done), off_t(at_));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) Iex::throwErrnoExc();
      if (got == 0) throw Iex::InputExc("the file ends early");
      done += int(got);
      at_ += std::uint64_t(got);
    }
    return true;
  }
  std::uint64_t tellg() override { return at_; }
  void seekg(std::uint64_t pos) override { at_ = pos; }

 private:
  int fd_;
  std::uint64_t at_ = 0;
};

void LimitSizes() {
  // The header check refuses larger data windows before any buffer is sized
  // from them.
  static const bool limited = [] {
    Imf::Header::setMaxImageSize(kMaxSide, kMaxSide);
    Imf::Header::setMaxTileSize(kMaxSide, kMaxSide);
    return true;
  }();
  (void)limited;
}

// The names of the planes of a picture, in plane order.
std::vector<const char*> ChannelNames(const Picture& picture) {
  std::vector<const char*> names;
  if (picture.mode == Mode::rgb) {
    names = {"R", "G", "B"};
  } else {
    names = {"Y"};
  }
  if (!picture.extras.empty()) names.push_back("A");
  return names;
}

// The recipe's attribute, named in the "program/name" style other programs
// use for their own.
constexpr const char* kRecipeAttribute = "orvel/recipe";

// Text items that have a standard attribute, by PNG keyword. Every other
// string attribute is an item under its own name.
constexpr struct {
  const char* key;
  const char* attribute;
} kTextAttributes[] = {{"Description", "comments"}, {"Author", "owner"}, {"Creation Time", "capDate"}};

// Attributes that describe the file's layout or the samples as orvel writes
// them, not the picture; the resolution's two go through Metadata.
constexpr const char* kLayoutAttributes[] = {"channels",
                                             "chunkCount",
                                             "compression",
                                             "dataWindow",
                                             "deepImageState",
                                             "displayWindow",
                                             "dwaCompressionLevel",
                                             "idManifest",
                                             "lineOrder",
                                             "multiView",
                                             "name",
                                             "originalDataWindow",
                                             "pixelAspectRatio",
                                             "screenWindowCenter",
                                             "screenWindowWidth",
                                             "tiles",
                                             "type",
                                             "version",
                                             "view",
                                             "xDensity"};

bool IsLayout(const char* name) {
  return std::find_if(std::begin(kLayoutAttributes), std::end(kLayoutAttributes),
                      [name](const char* l) { return std::strcmp(l, name) == 0; }) != std::end(kLayoutAttributes);
}

// capDate's form: "YYYY:MM:DD hh:mm:ss".
bool IsCapDate(std::string_view text) {
  static constexpr std::string_view kForm = "0000:00:00 00:00:00";
  if (text.size() != kForm.size()) return false;
  for (std::size_t i = 0; i < kForm.size(); ++i) {
    if (kForm[i] == '0' ? !(text[i] >= '0' && text[i] <= '9') : text[i] != kForm[i]) return false;
  }
  return true;
}

// The picture's metadata from the header: the string attributes as text and
// the recipe, xDensity (pixels per inch) with the pixels' aspect ratio as
// the resolution.
void ReadExrMetadata(const Imf::Header& header, Metadata& m) {
  for (auto a = header.begin(); a != header.end(); ++a) {
    if (IsLayout(a.name())) continue;
    if (std::strcmp(a.attribute().typeName(), Imf::StringAttribute::staticTypeName()) != 0) {
      BytesStream value;
      a.attribute().writeValueTo(value, Imf::EXR_VERSION);
      m.exrAttributes.push_back(ExrAttribute{a.name(), a.attribute().typeName(), std::move(value.bytes)});
      continue;
    }
    const std::string name = a.name();
    const std::string& value = static_cast<const Imf::StringAttribute&>(a.attribute()).value();
    if (name == kRecipeAttribute) {
      m.recipe = value;
      continue;
    }
    TextItem item;
    item.key = name;
    for (const auto& t : kTextAttributes) item.key = name == t.attribute ? t.key : item.key;
    item.value = value;
    m.text.push_back(std::move(item));
  }
  const float aspect = header.pixelAspectRatio();
  if (Imf::hasXDensity(header) && Imf::xDensity(header) > 0 && aspect > 0) {
    const double x = Imf::xDensity(header);
    m.resolution = Resolution{x, x * aspect, ResolutionUnit::inch};
  } else if (aspect > 0 && aspect != 1) {
    m.resolution = Resolution{1, aspect, ResolutionUnit::none};
  }
}

void SetExrMetadata(const Metadata& m, Imf::Header& header) {
  if (m.resolution && m.resolution->x > 0 && m.resolution->y > 0) {
    const Resolution& r = *m.resolution;
    header.pixelAspectRatio() = float(r.y / r.x);
    if (r.unit != ResolutionUnit::none) {
      Imf::addXDensity(header, float(r.unit == ResolutionUnit::centimetre ? r.x * 2.54 : r.x));
    }
  }
  if (!m.recipe.empty()) header.insert(kRecipeAttribute, Imf::StringAttribute(m.recipe));
  // PNG's cHRM (or TIFF's) as the standard attribute; an OpenEXR input's own
  // goes back below as it was.
  if (const auto& c = m.chromaticities) {
    const auto xy = [](std::int32_t x, std::int32_t y) { return Imath::V2f(float(x / 100000.0), float(y / 100000.0)); };
    Imf::addChromaticities(header, Imf::Chromaticities(xy(c->redX, c->redY), xy(c->greenX, c->greenY),
                                                       xy(c->blueX, c->blueY), xy(c->whiteX, c->whiteY)));
  }
  // An item whose name the header already has (a standard attribute of
  // another type, or a second item of a name) is left out; so are names the
  // format cannot hold.
  constexpr std::size_t kMaxName = 255;
  for (const TextItem& item : m.text) {
    const char* name = item.key.c_str();
    for (const auto& t : kTextAttributes) name = item.key == t.key ? t.attribute : name;
    const bool unfit = (std::strcmp(name, "capDate") == 0 && !IsCapDate(item.value)) || IsLayout(name);
    if (*name == '\0' || std::strlen(name) > kMaxName || unfit || header.find(name) != header.end()) continue;
    header.insert(name, Imf::StringAttribute(item.value));
  }
  // The input's other attributes go back as its bytes, without their type's meaning.
  for (const ExrAttribute& a : m.exrAttributes) {
    if (a.name.empty() || a.name.size() > kMaxName || IsLayout(a.name.c_str()) || header.find(a.name) != header.end()) {
      continue;
    }
    Imf::OpaqueAttribute value(a.type.c_str());
    MemoryStream bytes(Bytes(a.value.data(), a.value.size()));
    value.readValueFrom(bytes, int(a.value.size()), Imf::EXR_VERSION);
    header.insert(a.name, value);
  }
}

std::uint32_t Little32(Bytes bytes, std::size_t at) {
  return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 | std::uint32_t(bytes[at + 2]) << 16 |
         std::uint32_t(bytes[at + 3]) << 24;
}

// The library reads a value of a known type by what the type holds, not by
// the size the header gives it, and goes on with the next attribute where
// that reading ended. A value whose size says otherwise would make the rest
// of the header read differently here than there; a preview or a list of
// strings sizes a buffer from its own fields first. Answers whether the
// value is what its size says.
bool ValueFitsItsSize(std::string_view type, Bytes value) {
  static constexpr struct {
    std::string_view type;
    std::size_t size;
  } kFixed[] = {{"box2f", 16},
                {"box2i", 16},
                {"chromaticities", 32},
                {"compression", 1},
                {"deepImageState", 1},
                {"double", 8},
                {"envmap", 1},
                {"float", 4},
                {"int", 4},
                {"keycode", 28},
                {"lineOrder", 1},
                {"m33d", 72},
                {"m33f", 36},
                {"m44d", 128},
                {"m44f", 64},
                {"rational", 8},
                {"tiledesc", 9},
                {"timecode", 8},
                {"v2d", 16},
                {"v2f", 8},
                {"v2i", 8},
                {"v3d", 24},
                {"v3f", 12},
                {"v3i", 12}};
  for (const auto& f : kFixed) {
    if (type == f.type) return value.size() == f.size;
  }
  if (type == "chlist") {
    // Channels up to an empty name: a name of at most 255 characters, then
    // its type, linearity, three reserved bytes and its two samplings.
    std::size_t at = 0;
    for (;;) {
      const std::size_t start = at;
      while (at < value.size() && value[at] != 0 && at - start < 255) ++at;
      if (at >= value.size() || value[at] != 0) return false;
      if (at++ == start) return at == value.size();
      if (value.size() - at < 16) return false;
      at += 16;
    }
  }
  if (type == "preview") {
    if (value.size() < 8) return false;
    const std::uint64_t pixels = std::uint64_t(Little32(value, 0)) * Little32(value, 4);
    return pixels <= value.size() && value.size() - 8 == pixels * 4;
  }
  if (type == "stringvector") {
    // Each string after its length, filling the value exactly.
    for (std::size_t at = 0; at < value.size();) {
      if (value.size() - at < 4) return false;
      const std::int32_t length = std::int32_t(Little32(value, at));
      at += 4;
      if (length < 0 || std::uint64_t(length) > value.size() - at) return false;
      at += std::size_t(length);
    }
    return true;
  }
  if (type == "floatvector") return value.size() % 4 == 0;
  // A string, or a type the library keeps as the bytes the size gives.
  return true;
}

// Walks the headers before the library reads them: an attribute whose size
// claims more than the rest of the file, or a value that is not what its
// size says, is refused before the library sizes a buffer from it. Answers
// "" or a reason.
host::Problem CheckExrHeaders(Bytes bytes) {
  constexpr std::uint32_t kMultiPart = 0x1000, kLongNames = 0x400;
  if (bytes.size() < 8) return "the file ends early";
  const std::uint32_t version = Little32(bytes, 4);
  std::size_t at = 8;
  // Zero-ended text of at most `most` characters, as the library reads
  // names (it reads no further, so a longer one would be read differently);
  // false if the file ends first or the text is longer.
  const auto skipText = [&bytes, &at](std::size_t most) {
    const std::size_t start = at;
    while (at < bytes.size() && bytes[at] != 0 && at - start < most) ++at;
    return at < bytes.size() && bytes[at++] == 0;
  };
  const std::size_t longestName = (version & kLongNames) ? 255 : 31;
  for (;;) {
    // A part's header: attributes up to an empty name. Several parts end
    // with an empty header.
    if (at >= bytes.size()) return "the file ends early";
    if (bytes[at] == 0) break;
    for (;;) {
      if (at >= bytes.size()) return "the file ends early";
      if (bytes[at] == 0) {
        ++at;
        break;
      }
      const std::size_t name = at;
      if (!skipText(longestName)) {
        return "an attribute's name is longer than " + std::to_string(longestName) +
               " characters, or the file ends early";
      }
      const std::size_t type = at;
      if (!skipText(255)) return "an attribute's type is longer than 255 characters, or the file ends early";
      const auto text = [&bytes](std::size_t from) {
        return OneLine(std::string(reinterpret_cast<const char*>(bytes.data() + from)).substr(0, 64));
      };
      if (bytes.size() - at < 4) return "the file ends early";
      const std::int32_t size = std::int32_t(Little32(bytes, at));
      at += 4;
      if (size < 0 || std::uint64_t(size) > bytes.size() - at) {
        return "the attribute " + text(name) + " claims " + std::to_string(size) + " bytes, more than the file holds";
      }
      const std::string_view typeName(reinterpret_cast<const char*>(bytes.data() + type), at - 5 - type);
      // This library reads four bytes past an ID manifest's value, whatever
      // its size.
      if (typeName == "idmanifest") {
        return "the attribute " + text(name) + " is an ID manifest, which this OpenEXR library misreads";
      }
      if (!ValueFitsItsSize(typeName, bytes.subspan(at, std::size_t(size)))) {
        return "the attribute " + text(name) + " of type " + text(type) + " does not hold the " + std::to_string(size) +
               " bytes it claims";
      }
      at += std::size_t(size);
    }
    if (!(version & kMultiPart)) break;
  }
  return {};
}

// The rows the library inflates at once for a compression.
std::int64_t RowsPerChunk(Imf::Compression compression) {
  switch (compression) {
    case Imf::ZIP_COMPRESSION:
    case Imf::PXR24_COMPRESSION:
      return 16;
    case Imf::PIZ_COMPRESSION:
    case Imf::B44_COMPRESSION:
    case Imf::B44A_COMPRESSION:
    case Imf::DWAA_COMPRESSION:
      return 32;
    case Imf::DWAB_COMPRESSION:
      return 256;
    default:
      return 1;
  }
}

// What the library holds while it reads: every channel of the file is
// inflated, used or not, a chunk of rows (or a row of tiles) at a time,
// in a buffer and its compressed copy per thread.
std::uint64_t ExrReadingBytes(const Imf::Header& header, std::int64_t width) {
  std::uint64_t pixel = 0;
  for (auto c = header.channels().begin(); c != header.channels().end(); ++c) {
    pixel += c.channel().type == Imf::HALF ? 2 : 4;
  }
  std::int64_t rows = RowsPerChunk(header.compression());
  if (header.hasTileDescription()) rows = std::max<std::int64_t>(rows, header.tileDescription().ySize);
  const std::uint64_t buffers = 2 * std::uint64_t(std::max(1, 2 * Imf::globalThreadCount()));
  return buffers * std::uint64_t(width) * std::uint64_t(rows) * pixel;
}

// The bytes of a carried channel's samples over a data window of this size
// (its corners are multiples of the sampling, as the library checks).
std::uint64_t SampleBytesOf(const ExrChannel& c, std::int64_t width, std::int64_t height) {
  return std::uint64_t(width / c.xSampling) * std::uint64_t(height / c.ySampling) * (c.type == Imf::HALF ? 2 : 4);
}

// The library's view of a carried channel's samples over the data window.
Imf::Slice CarriedSlice(const ExrChannel& c, const Imath::Box2i& window) {
  const std::size_t size = c.type == Imf::HALF ? 2 : 4;
  const std::int64_t columns = (std::int64_t(window.max.x) - window.min.x + 1) / c.xSampling;
  return Imf::Slice::Make(Imf::PixelType(c.type), c.samples.data(), window, size, size * std::size_t(columns),
                          c.xSampling, c.ySampling);
}

host::Problem DecodeExr(Bytes bytes, Picture& picture, const MemoryBudget& budget) {
  if (host::Problem problem = CheckExrHeaders(bytes)) return "corrupt EXR file: " + problem.reason;
  MemoryStream stream(bytes);
  Imf::InputFile file(stream);
  const Imf::Header& header = file.header();
  const Imath::Box2i window = header.dataWindow();
  const std::int64_t width = std::int64_t(window.max.x) - window.min.x + 1;
  const std::int64_t height = std::int64_t(window.max.y) - window.min.y + 1;
  if (width < 1 || height < 1) return "the EXR image is empty";
  if (width > kMaxSide || height > kMaxSide) {
    return std::to_string(width) + " x " + std::to_string(height) + " is larger than the host's " +
           std::to_string(kMaxSide) + " x " + std::to_string(kMaxSide);
  }
  const Imf::ChannelList& channels = header.channels();
  const bool rgb = channels.findChannel("R") && channels.findChannel("G") && channels.findChannel("B");
  const bool grey = !rgb && channels.findChannel("Y") && !channels.findChannel("RY") && !channels.findChannel("BY");
  if (!rgb && !grey) {
    // Names are the file's bytes: one line each, and only the first few.
    constexpr int kNamesShown = 8;
    std::string names;
    int count = 0;
    for (auto c = channels.begin(); c != channels.end(); ++c, ++count)
      if (count < kNamesShown) names += std::string(names.empty() ? "" : ", ") + OneLine(c.name());
    if (count > kNamesShown) names += " and " + std::to_string(count - kNamesShown) + " more";
    return "EXR channels " + (names.empty() ? std::string("(none)") : names) +
           " are not a picture the filter takes: it reads R, G, B or Y, and A";
  }
  picture.mode = rgb ? Mode::rgb : Mode::grey;
  picture.modePlanes = rgb ? 3 : 1;
  picture.extras.assign(channels.findChannel("A") ? 1 : 0, ExtraKind::unassociatedAlpha);
  const std::vector<const char*> names = ChannelNames(picture);
  // The other channels go through as they are, each in its type and sampling.
  std::vector<ExrChannel> carried;
  std::uint64_t carriedBytes = 0;
  for (auto c = channels.begin(); c != channels.end(); ++c) {
    if (std::find_if(names.begin(), names.end(), [&c](const char* n) { return std::strcmp(n, c.name()) == 0; }) !=
        names.end()) {
      continue;
    }
    const Imf::Channel& channel = c.channel();
    if (channel.xSampling < 1 || channel.ySampling < 1) return "EXR channel " + OneLine(c.name()) + " has no sampling";
    ExrChannel kept;
    kept.name = c.name();
    kept.type = std::int32_t(channel.type);
    kept.xSampling = channel.xSampling;
    kept.ySampling = channel.ySampling;
    kept.linear = channel.pLinear;
    carriedBytes += SampleBytesOf(kept, width, height);
    carried.push_back(std::move(kept));
  }
  // Compressed chunks have no useful bound on what they expand to: only the
  // budget.
  const Claim claim{std::uint64_t(width), std::uint64_t(height), names.size(), 32};
  if (host::Problem problem = CheckBudget(claim, budget, ExrReadingBytes(header, width) + carriedBytes)) {
    return problem;
  }
  for (const char* name : names) {
    const Imf::Channel* channel = channels.findChannel(name);
    if (channel->xSampling != 1 || channel->ySampling != 1) {
      return std::string("EXR channel ") + name + " is subsampled, which the filter does not take";
    }
  }
  host::Document& d = picture.document;
  d.width = std::int32_t(width);
  d.height = std::int32_t(height);
  d.planes = std::int32_t(names.size());
  d.bitsPerSample = 32;
  d.colorMode = ColorModeCode(picture.mode);
  d.rowStride = d.width * 4;
  AllocateSamples(d);
  Imf::FrameBuffer frame;
  for (std::int32_t p = 0; p < d.planes; ++p) {
    frame.insert(names[std::size_t(p)],
                 Imf::Slice::Make(Imf::FLOAT, d.Row(p, 0), window, sizeof(float), std::size_t(d.rowStride)));
  }
  for (ExrChannel& c : carried) {
    c.samples.resize(SampleBytesOf(c, width, height));
    frame.insert(c.name, CarriedSlice(c, window));
  }
  file.setFrameBuffer(frame);
  // In bands of rows, hearing a stop between them.
  constexpr int kBandRows = 64;
  for (int y = window.min.y; y <= window.max.y; y += kBandRows) {
    if (budget.StopAsked()) return kCancelled;
    file.readPixels(y, std::min(window.max.y, y + kBandRows - 1));
  }
  picture.metadata = {};
  ReadExrMetadata(header, picture.metadata);
  picture.metadata.exrChannels = std::move(carried);
  const Imath::Box2i& display = header.displayWindow();
  picture.metadata.exrWindows =
      ExrWindows{window.min.x, window.min.y, display.min.x, display.min.y, display.max.x, display.max.y};
  return {};
}

// The library compresses blocks of rows on a pool of threads of its own, one
// for the process, and writes them in order: the same bytes however many.
void UseExrThreads(std::int32_t threads) {
  static std::once_flag started;
  std::call_once(started, [threads] { Imf::setGlobalThreadCount(threads); });
}

void EncodeExr(std::FILE* out, const Picture& picture, std::int32_t threads) {
  const host::Document& d = picture.document;
  // An OpenEXR input's windows, else the picture at the origin.
  const ExrWindows w = picture.metadata.exrWindows.value_or(ExrWindows{0, 0, 0, 0, d.width - 1, d.height - 1});
  const Imath::Box2i data(Imath::V2i(w.dataX, w.dataY), Imath::V2i(w.dataX + d.width - 1, w.dataY + d.height - 1));
  const Imath::Box2i display(Imath::V2i(w.displayMinX, w.displayMinY), Imath::V2i(w.displayMaxX, w.displayMaxY));
  Imf::Header header(display, data);
  header.compression() = Imf::ZIP_COMPRESSION;
  SetExrMetadata(picture.metadata, header);
  const std::vector<const char*> names = ChannelNames(picture);
  Imf::FrameBuffer frame;
  for (std::int32_t p = 0; p < d.planes; ++p) {
    header.channels().insert(names[std::size_t(p)], Imf::Channel(Imf::FLOAT));
    frame.insert(names[std::size_t(p)],
                 Imf::Slice::Make(Imf::FLOAT, d.Row(p, 0), data, sizeof(float), std::size_t(d.rowStride)));
  }
  for (const ExrChannel& c : picture.metadata.exrChannels) {
    if (header.channels().findChannel(c.name)) continue;
    header.channels().insert(c.name, Imf::Channel(Imf::PixelType(c.type), c.xSampling, c.ySampling, c.linear));
    frame.insert(c.name, CarriedSlice(c, data));
  }
  FileStream stream(out);
  if (threads > 1) UseExrThreads(threads);
  {
    Imf::OutputFile file(stream, header, threads > 1 ? threads : 0);
    file.setFrameBuffer(frame);
    file.writePixels(d.height);
  }
  if (stream.error() != 0) {
    errno = stream.error();
    Iex::throwErrnoExc();
  }
  // The library's tasks swallow what fails while they compress (memory
  // running out among it) and leave those chunks out of the file: its
  // offset table says whether every chunk is there.
  // The descriptor may be open for writing only: the file is opened again
  // to read it.
  if (std::fflush(out) != 0) Iex::throwErrnoExc();
  const std::string self = "/proc/self/fd/" + std::to_string(fileno(out));
  const int fd = open(self.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Iex::throwErrnoExc();
  bool complete = false;
  try {
    WrittenStream written(fd);
    complete = Imf::InputFile(written).isComplete();
  } catch (...) {
    close(fd);
    throw;
  }
  close(fd);
  if (!complete) throw Iex::IoExc("the library could not code every part of the picture");
}

}  // namespace

host::Problem CheckExrHolds(const Picture& picture) {
  if (picture.document.bitsPerSample != 32) {
    return "EXR holds float samples, not " + std::to_string(picture.document.bitsPerSample) + "-bit";
  }
  if (picture.mode != Mode::grey && picture.mode != Mode::rgb) {
    return std::string("EXR cannot hold ") + ModeName(picture.mode) + " pictures";
  }
  if (picture.extras.size() > 1) {
    return "EXR holds at most one alpha plane, this picture has " + std::to_string(picture.extras.size()) +
           " extra planes";
  }
  return {};
}

host::Problem ReadExr(Bytes bytes, Picture& picture, const MemoryBudget& budget) {
  LimitSizes();
  try {
    return DecodeExr(bytes, picture, budget);
  } catch (const std::bad_alloc&) {
    return "out of memory";
  } catch (const std::exception& e) {
    return "corrupt EXR file: " + OneLine(e.what());
  }
}

host::Problem WriteExr(std::FILE* file, const Picture& picture, std::int32_t threads) {
  try {
    EncodeExr(file, picture, threads);
    return {};
  } catch (const std::exception& e) {
    return "cannot write EXR: " + OneLine(e.what());
  }
}

}  // namespace orvel
