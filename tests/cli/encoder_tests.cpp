// The parallel encoders (and uncompressed TIFF's planes interleaved on
// another thread): the same bytes for any number of threads, read back
// exactly by libpng, libtiff and OpenEXR, PNG and TIFF read by a second
// reader too, stopped between bands when asked.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>

#include "files/band_pool.h"
#include "files/image_files.h"
#include "files/png_image_data.h"
#include "files/tiff_strips.h"
#include "test_support.h"

namespace {

using namespace orvel;
using clitest::ScratchDir;

// Gives back an empty string on success and otherwise the reason for the failure, so the tests
// compare the result with "" or kCancelled. The format comes from the path's extension, and
// O_TRUNC lets a test write the same path again.
std::string Write(const std::string& path, const Picture& picture, const WriteOptions& options) {
  FileFormat format = FileFormat::png;
  std::string problem = FormatFromPath(path, format).reason;
  if (!problem.empty()) return problem;
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  return WritePicture(fd, path, format, picture, options).reason;
}

// One row of the table below. The name does double duty: it ends up in file names and failure
// labels, and its extension picks the format in Write, BandRows and the reader checks.
struct EncoderCase {
  const char* name;
  Mode mode;
  // A picture has modePlanes + extras planes in all; cmyk with one extra has five.
  std::int32_t modePlanes, extras, bits;
  TiffCompression compression;              // TIFF files only
  int pngLevel;                             // PNG files only
  // Rows that stop at pngLevel take this default, so a TIFF row states a level only to depart from
  // it.
  int deflateLevel = kDefaultDeflateLevel;  // deflate TIFF files only
};

const EncoderCase kEncoderCases[] = {
    {"grey.png", Mode::grey, 1, 0, 8, TiffCompression::none, 1},
    {"grey-stored.png", Mode::grey, 1, 0, 8, TiffCompression::none, 0},
    {"grey-level6.png", Mode::grey, 1, 0, 8, TiffCompression::none, 6},
    {"rgba16.png", Mode::rgb, 3, 1, 16, TiffCompression::none, 1},
    {"grey-alpha-level9.png", Mode::grey, 1, 1, 8, TiffCompression::none, 9},
    {"grey-deflate.tif", Mode::grey, 1, 0, 8, TiffCompression::deflate, 1},
    {"grey-lzw.tif", Mode::grey, 1, 0, 8, TiffCompression::lzw, 1},
    {"rgb16-deflate.tif", Mode::rgb, 3, 0, 16, TiffCompression::deflate, 1},
    {"cmyk-lzw.tif", Mode::cmyk, 4, 1, 8, TiffCompression::lzw, 1},
    {"cmyk-alpha-deflate.tif", Mode::cmyk, 4, 1, 8, TiffCompression::deflate, 1},
    {"grey-deflate-level1.tif", Mode::grey, 1, 0, 8, TiffCompression::deflate, 1, 1},
    {"rgb16-deflate-level12.tif", Mode::rgb, 3, 0, 16, TiffCompression::deflate, 1, 12},
    {"grey32-deflate.tif", Mode::grey, 1, 0, 32, TiffCompression::deflate, 1},
    {"lab32-lzw.tif", Mode::lab, 3, 0, 32, TiffCompression::lzw, 1},
    {"lab32-alpha-deflate.tif", Mode::lab, 3, 1, 32, TiffCompression::deflate, 1},
    {"rgb-packbits.tif", Mode::rgb, 3, 0, 8, TiffCompression::packbits, 1},
    {"rgb.tif", Mode::rgb, 3, 0, 8, TiffCompression::none, 1},
    {"cmyk-alpha16.tif", Mode::cmyk, 4, 1, 16, TiffCompression::none, 1},
    {"grey16-zstd.tif", Mode::grey, 1, 1, 16, TiffCompression::zstd, 1},
    {"rgb32-lzma.tif", Mode::rgb, 3, 0, 32, TiffCompression::lzma, 1},
    {"grey32.exr", Mode::grey, 1, 0, 32, TiffCompression::none, 1},
    {"rgba32.exr", Mode::rgb, 3, 1, 32, TiffCompression::none, 1},
};

// Looks for the text anywhere in the name, which serves bare case names and full paths alike.
bool Named(const char* name, const char* extension) { return std::string(name).find(extension) != std::string::npos; }
bool IsPng(const char* name) { return Named(name, ".png"); }

// Rows in one band of the case's encoder at this width.
std::int32_t BandRows(const EncoderCase& c, std::int32_t width) {
  // Widened before multiplying. For rgba16.png at width 301 this is 301 * (3 + 1) * 2 = 2408
  // bytes.
  const std::size_t rowBytes = std::size_t(width) * std::size_t(c.modePlanes + c.extras) * std::size_t(c.bits / 8);
  if (Named(c.name, ".exr")) return 16;  // OpenEXR's blocks of rows for zip
  return IsPng(c.name) ? PngBandRows(rowBytes)
                       : TiffStripRows(rowBytes, 1 << 30, c.compression != TiffCompression::none);
}

// Pictures smaller than a band, exactly one band, and many bands with a short last one.
enum class Span { partOfABand, oneBand, manyBands };

// With bands of 16 rows the heights are 8, 16 and 83, the last being five full bands and one of 3
// rows. The max keeps a one-row band from giving a picture of no rows.
std::int32_t HeightFor(Span span, std::int32_t bandRows) {
  return span == Span::partOfABand ? std::max(1, bandRows / 2) : span == Span::oneBand ? bandRows : 5 * bandRows + 3;
}

// A picture with the look of clouds: smooth rows, so that deflate finds
// matches across the ends of bands.
Picture SmoothPicture(const EncoderCase& c, std::int32_t width, std::int32_t height, std::uint32_t seed) {
  // RandomPicture supplies the document's shape; the loops then overwrite the samples of all
  // planes, so at the depths used here these don't depend on the seed.
  Picture p = clitest::RandomPicture(c.mode, c.modePlanes, c.extras, width, height, c.bits, seed);
  host::Document& d = p.document;
  for (std::int32_t plane = 0; plane < d.planes; ++plane) {
    for (std::int32_t y = 0; y < height; ++y) {
      for (std::int32_t x = 0; x < width; ++x) {
        // At x = 11, y = 3, plane 2 this is (3 + 1 + 34) % 97 + 33 % 5 = 41, stored as 41, 12300
        // or 0.3203125 by depth. The largest v is 96 + 4 = 100, and 100 * 300 = 30000 still fits
        // 16 bits.
        const std::uint32_t v = std::uint32_t((x / 3 + y / 2 + plane * 17) % 97 + (x * y) % 5);
        if (c.bits == 8) d.Row(plane, y)[x] = std::uint8_t(v);
        if (c.bits == 16) Row16(d, plane, y)[x] = std::uint16_t(v * 300);
        // Dividing by 128 and adding 0.25 are exact in binary floats, so rounding plays no part
        // when the samples are compared after reading.
        if (c.bits == 32) RowFloat(d, plane, y)[x] = float(v) / 128.0f + (IsLabChroma(p, plane) ? 0.25f : 0.0f);
      }
    }
  }
  return p;
}

// The path points into the calling test's ScratchDir, which has to outlive the reader checks.
struct Written {
  std::string path;
  std::int32_t width = 0, height = 0;
  std::string samples;  // interleaved 8-bit samples as a reader shows them; empty at other depths
};

std::string Interleaved8(const Picture& picture) {
  const host::Document& d = picture.document;
  // An empty result tells SecondReaderProblems to compare the size alone.
  if (d.bitsPerSample != 8) return "";
  std::string out;
  // The document keeps each plane apart, while readers return pixels whole: two rgb pixels come
  // out as r0 g0 b0 r1 g1 b1.
  for (std::int32_t y = 0; y < d.height; ++y)
    for (std::int32_t x = 0; x < d.width; ++x)
      for (std::int32_t p = 0; p < d.planes; ++p) out.push_back(char(d.Row(p, y)[x]));
  return out;
}

// Error output is merged into the result, so a warning from a command that succeeds also shows up
// as a mismatch in the caller.
std::string RunText(const std::string& command) {
  std::FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return "cannot start: " + command;
  std::string out;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
  // Waits for the command to end and gives its status; the loop above has read to the end of its
  // output first.
  const int status = pclose(pipe);
  return status == 0 ? out : "failed: " + command + "\n" + out;
}

// Second readers: PIL, with its own inflater, decodes the PNG files and
// compares their 8-bit samples; ImageMagick decodes the TIFF files.
std::string SecondReaderProblems(const std::vector<Written>& files) {
  ScratchDir dir;
  std::string script = "from PIL import Image\nbad = []\n";
  std::string tiffs, tiffSizes;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const Written& f = files[i];
    const std::string size = std::to_string(f.width) + " " + std::to_string(f.height);
    // The sizes are kept in the same order as the paths on the command line, because the two lists
    // are later compared as one text.
    if (!IsPng(f.path.c_str())) {
      tiffs += " '" + f.path + "'";
      tiffSizes += size + "\n";
      continue;
    }
    const std::string raw = f.samples.empty() ? "" : dir.Path(std::to_string(i) + ".raw");
    if (!raw.empty()) clitest::WriteBytes(raw, f.samples);
    // Image.open reads little more than the header; load() makes PIL decode the pixels. A decoding
    // error ends the script with a failing status, which RunText turns into a problem text.
    script += "im = Image.open('" + f.path + "'); im.load()\n";
    // A wrong size is enough to list the file; the samples are compared only if a raw file was
    // written for it.
    script += "if '%d %d' % im.size != '" + size + "'" +
              (raw.empty() ? "" : " or im.tobytes() != open('" + raw + "', 'rb').read()") + ": bad.append('" + f.path +
              "')\n";
  }
  // No newline at the end, so a run without bad files prints nothing at all.
  script += "print(' '.join(bad), end='')\n";
  clitest::WriteBytes(dir.Path("read.py"), script);
  std::string problems = RunText("/usr/bin/python3 " + dir.Path("read.py"));
  // Writes one "width height" line per image and discards the picture itself. The doubled
  // backslash leaves \n for ImageMagick to expand.
  const std::string sizes = RunText("convert" + tiffs + " -format '%w %h\\n' -write info:- null:");
  if (sizes != tiffSizes) problems += "ImageMagick: " + sizes;
  return problems;
}

TEST(ParallelEncoders, SameBytesForAnyThreadCountAndReadBackExactly) {
  ScratchDir dir;
  std::vector<Written> written;
  std::uint32_t seed = 1;
  for (const EncoderCase& c : kEncoderCases) {
    for (Span span : {Span::partOfABand, Span::oneBand, Span::manyBands}) {
      const std::int32_t width = 301;
      const std::int32_t height = HeightFor(span, BandRows(c, width));
      const Picture picture = SmoothPicture(c, width, height, seed++);
      WriteOptions options;
      options.tiffCompression = c.compression;
      options.pngLevel = c.pngLevel;
      options.deflateLevel = c.deflateLevel;
      const std::string label = std::string(c.name) + " " + std::to_string(height) + " rows";
      std::string first;
      // One thread has to come first: its file is the reference for the other counts.
      for (std::int32_t threads : {1, 2, 3, 16}) {
        options.threads = threads;
        // Thread count, height and case name together keep the files apart, as in
        // "3-83-grey32.exr". They must stay on disk until the second readers run after the loops.
        const std::string path = dir.Path(std::to_string(threads) + "-" + std::to_string(height) + "-" + c.name);
        ASSERT_EQ(Write(path, picture, options), "") << label;
        const std::string bytes = clitest::ReadBytes(path);
        // Decoding the one-thread file is enough, since the others must match it byte for byte.
        if (threads == 1) {
          first = bytes;
          Picture back;
          ASSERT_EQ(ReadPicture(path, back).reason, "") << label;
          EXPECT_EQ(clitest::CompareSamples(picture, back), "") << label;
          // Neither second reader here reads OpenEXR.
          if (!Named(c.name, ".exr")) written.push_back({path, width, height, Interleaved8(picture)});
        } else {
          // Comparing inside EXPECT_TRUE keeps whole files out of the failure message.
          EXPECT_TRUE(bytes == first) << label << " differs with " << threads << " threads";
        }
      }
    }
  }
  EXPECT_EQ(SecondReaderProblems(written), "");
}

// The level reaches the coder: a smaller file at each step of a picture with
// more to find, and the default is level 6's file.
TEST(ParallelEncoders, DeflateLevelsCodeTheStrips) {
  ScratchDir dir;
  // Serves just to shape the picture; the compression and level used for writing come from
  // options.
  const EncoderCase c = {"grey-deflate.tif", Mode::grey, 1, 0, 8, TiffCompression::deflate, 1};
  const Picture picture = SmoothPicture(c, 301, 200, 3);
  WriteOptions options;
  options.tiffCompression = TiffCompression::deflate;
  options.threads = 4;
  // Written before deflateLevel is touched, so it carries the default level.
  ASSERT_EQ(Write(dir.Path("default.tif"), picture, options), "");
  // The largest size_t, so the first level passes with any real size. The levels must then go
  // upwards, each file being compared with the one before.
  std::size_t larger = ~std::size_t(0);
  for (int level : {1, 6, 12}) {
    options.deflateLevel = level;
    const std::string path = dir.Path("level" + std::to_string(level) + ".tif");
    ASSERT_EQ(Write(path, picture, options), "");
    const std::string bytes = clitest::ReadBytes(path);
    EXPECT_LT(bytes.size(), larger) << "level " << level;
    larger = bytes.size();
    if (level == 6) {
      EXPECT_TRUE(bytes == clitest::ReadBytes(dir.Path("default.tif")));
    }
  }
}

TEST(ParallelEncoders, StopBetweenBands) {
  ScratchDir dir;
  for (const EncoderCase& c : kEncoderCases) {
    // Uncompressed TIFF and OpenEXR are written without asking.
    if (!IsPng(c.name) && c.compression == TiffCompression::none) continue;
    // The band height depends on the bytes in a row, so it is worked out for the same width of 64
    // that the picture has.
    const Picture picture = SmoothPicture(c, 64, HeightFor(Span::manyBands, BandRows(c, 64)), 7);
    for (std::int32_t threads : {1, 4}) {
      std::atomic<int> asked{0};
      WriteOptions options;
      options.tiffCompression = c.compression;
      options.pngLevel = c.pngLevel;
      options.deflateLevel = c.deflateLevel;
      options.threads = threads;
      // The first two questions get a no and later ones a yes. The counter is atomic, so it stays
      // right if several threads ask at once.
      options.shouldStop = [&asked] { return ++asked > 2; };
      EXPECT_EQ(Write(dir.Path(c.name), picture, options), kCancelled) << c.name << " " << threads;
      // Asked once per band, and no band starts after the answer.
      EXPECT_LE(asked.load(), 2 + threads) << c.name;
    }
  }
}

TEST(ParallelEncoders, SlotsHoldAShareOfThePicture) {
  struct Case {
    std::int32_t bands, threads;
    std::size_t slotBytes;
    std::int32_t slots;
  };
  constexpr std::size_t kStrip = std::size_t(128) << 10;
  // Two per thread is 15 * 2 = 30 slots. Small bands raise that to as many as fit in kSlotsBytes,
  // and the number of bands caps it.
  const Case cases[] = {
      {128, 15, 0, 30},        // no size given: two per thread
      {128, 15, kStrip, 128},  // every band fits
      {1000, 15, kStrip, std::int32_t(kSlotsBytes / kStrip)},
      {1000, 15, kSlotsBytes * 2, 30},  // large bands: still two per thread
      {20, 15, kStrip, 20},             // never more than the bands
      {128, 1, kStrip, 1},              // one thread
      {1, 8, kStrip, 1},                // one band
  };
  for (const Case& c : cases) {
    // SlotCount works from these three numbers, so encode and emit stay unset.
    BandWork work;
    work.bands = c.bands;
    work.threads = c.threads;
    work.slotBytes = c.slotBytes;
    EXPECT_EQ(SlotCount(work), c.slots) << c.bands << " bands, " << c.threads << " threads, " << c.slotBytes;
  }
}

// Encoding leaves the band's number in its slot and emit reads it back, so a slot reused too early
// or emitted out of turn shows as a wrong number in order.
TEST(ParallelEncoders, BandsInOrderWhateverFinishesFirst) {
  for (std::int32_t threads : {1, 2, 7}) {
    std::vector<std::int32_t> order;
    BandWork work;
    work.bands = 50;
    work.threads = threads;
    std::vector<std::int32_t> slots(std::size_t(SlotCount(work)), -1);
    const std::int32_t workers = WorkerCount(work);
    // With 50 bands there is work for all the threads, so none is dropped.
    EXPECT_EQ(workers, threads) << threads;
    // Each worker encodes one band at a time.
    std::vector<std::atomic<bool>> busy(static_cast<std::size_t>(workers));
    std::atomic<bool> clash{false};
    work.encode = [&](std::int32_t band, std::int32_t slot, std::int32_t worker) {
      // The range is tested before indexing. exchange returns the old flag, so true means this
      // worker number was already inside another band.
      if (worker < 0 || worker >= workers || busy[std::size_t(worker)].exchange(true)) clash = true;
      // Later bands finish sooner.
      usleep(useconds_t((50 - band) * 20));
      // By now band 0 has slept 1000 microseconds and band 49 would sleep 20, which pushes later
      // bands to finish first.
      slots[std::size_t(slot)] = band;
      if (worker >= 0 && worker < workers) busy[std::size_t(worker)] = false;
      return std::string();
    };
    // order grows without a lock, which relies on emit calls not overlapping.
    work.emit = [&](std::int32_t band, std::int32_t slot) {
      order.push_back(slots[std::size_t(slot)]);
      // Band 40 is recorded before its error is returned, so order ends with 41 entries, 0 to 40,
      // and nothing after the failure.
      return band == 40 ? std::string("full disk") : std::string();
    };
    EXPECT_EQ(RunBands(work).reason, "full disk") << threads;
    // Stops the test here if the count is wrong, since the loop below indexes up to 40.
    ASSERT_EQ(order.size(), 41u) << threads;
    for (std::int32_t i = 0; i <= 40; ++i) EXPECT_EQ(order[std::size_t(i)], i) << threads;
    EXPECT_FALSE(clash) << threads;
  }
  EXPECT_GE(AvailableCores(), 1);
}

}  // namespace

namespace {

TEST(ParallelEncoders, TheCommandWritesTheSameFileForAnyThreads) {
  clitest::ScratchDir dir;
  for (const char* name : {"a.png", "a.tif"}) {
    std::string first;
    for (const char* threads : {"1", "2", "3", "32"}) {
      const std::string path = dir.Path(std::string(threads) + name);
      // The fixed seed and size make each run render the same picture, leaving the thread count as
      // the one difference.
      const auto run = clitest::RunOrvel(
          {"render", "--size", "700x900", "--seed", "5", "--compress", "deflate", "--threads", threads, "-o", path});
      ASSERT_EQ(run.status, 0) << run.err;
      // The one-thread run fills this in and is then compared with itself; the later runs are
      // compared with it.
      if (first.empty()) first = clitest::ReadBytes(path);
      EXPECT_TRUE(clitest::ReadBytes(path) == first) << name << " with " << threads << " threads";
    }
  }
}

}  // namespace
