// Memory, time and stops: what a crafted file claims is checked before the
// libraries allocate for it, a batch holds the budget for the whole process,
// and a stop ends every phase of a run. Memory is measured as the command's
// peak, against the budget it was given.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
// After cstdio, whose size_t and FILE it uses.
#include <jpeglib.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace {

using clitest::RunOrvel;
using clitest::ScratchDir;

constexpr std::uint64_t kMiB = std::uint64_t(1) << 20;

// What the command itself takes beside the budget (its code, the libraries,
// a sanitizer's shadow): the peak may pass the budget by this much.
constexpr std::uint64_t kBaseline = 120 * kMiB;

// ThreadSanitizer's shadow grows with every byte a run touches, several times
// the bytes themselves: a budget of whole pictures cannot be held to there.
#if defined(__SANITIZE_THREAD__)
constexpr bool kPicturesPeakMeasured = false;
#else
constexpr bool kPicturesPeakMeasured = true;
#endif

void Put32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(char(v >> shift));
}

// A PNG chunk; `length` may claim more than the data holds.
std::string Chunk(const std::string& type, const std::string& data, std::uint32_t length) {
  std::string out;
  Put32(out, length);
  out += type + data;
  std::uint32_t crc = std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(type.data()), uInt(type.size())));
  crc = std::uint32_t(crc32(crc, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
  Put32(out, crc);
  return out;
}
std::string Chunk(const std::string& type, const std::string& data) {
  return Chunk(type, data, std::uint32_t(data.size()));
}

std::string Deflated(const std::string& text) {
  uLongf size = compressBound(uLong(text.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(text.data()),
            uLong(text.size()), 9);
  out.resize(size);
  return out;
}

// An 8 x 8 grey PNG with these chunks before its image data.
std::string PngWith(const std::string& chunks) {
  std::string ihdr;
  Put32(ihdr, 8);
  Put32(ihdr, 8);
  ihdr += std::string("\x08\x00\x00\x00\x00", 5);
  const std::string rows = Deflated(std::string(8 * 9, '\0'));
  return std::string("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", ihdr) + chunks + Chunk("IDAT", rows) + Chunk("IEND", "");
}

void Put32Little(std::string& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(char(v >> shift));
}

std::string ExrAttribute(const std::string& name, const std::string& type, const std::string& value) {
  std::string out = name + '\0' + type + '\0';
  Put32Little(out, std::uint32_t(value.size()));
  return out + value;
}

std::string Box(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
  std::string out;
  for (const std::int32_t v : {x0, y0, x1, y1}) Put32Little(out, std::uint32_t(v));
  return out;
}

// A ZIP-compressed OpenEXR file of one chunk of 16 rows, with a Y channel
// and `extra` more half channels the filter does not take.
std::string ExrWithChannels(std::int32_t width, int extra) {
  std::string channels;
  const auto channel = [&channels](const std::string& name, std::uint32_t type) {
    channels += name + '\0';
    Put32Little(channels, type);
    channels += std::string(4, '\0');  // linear, reserved
    Put32Little(channels, 1);
    Put32Little(channels, 1);
  };
  for (int i = 0; i < extra; ++i) channel("c" + std::to_string(1000 + i), 1);
  channel("Y", 2);
  channels += '\0';
  std::string out("\x76\x2f\x31\x01\x02\0\0\0", 8);
  out += ExrAttribute("channels", "chlist", channels);
  out += ExrAttribute("compression", "compression", std::string(1, '\3'));
  out += ExrAttribute("dataWindow", "box2i", Box(0, 0, width - 1, 15));
  out += ExrAttribute("displayWindow", "box2i", Box(0, 0, width - 1, 15));
  out += ExrAttribute("lineOrder", "lineOrder", std::string(1, '\0'));
  out += ExrAttribute("pixelAspectRatio", "float", std::string("\0\0\x80\x3f", 4));
  out += ExrAttribute("screenWindowCenter", "v2f", std::string(8, '\0'));
  out += ExrAttribute("screenWindowWidth", "float", std::string("\0\0\x80\x3f", 4));
  out += '\0';
  const std::string chunk = Deflated(std::string(std::size_t(width) * 16 * (2 * std::size_t(extra) + 4), '\0'));
  const std::uint64_t offset = out.size() + 8;
  for (int shift = 0; shift < 64; shift += 8) out.push_back(char(offset >> shift));
  Put32Little(out, 0);
  Put32Little(out, std::uint32_t(chunk.size()));
  return out + chunk;
}

// A one-pixel OpenEXR file whose header holds this attribute first.
std::string ExrWithAttribute(const std::string& attribute) {
  std::string channels = std::string("Y\0", 2);
  Put32Little(channels, 2);
  channels += std::string(4, '\0');
  Put32Little(channels, 1);
  Put32Little(channels, 1);
  channels += '\0';
  std::string out("\x76\x2f\x31\x01\x02\0\0\0", 8);
  out += attribute;
  out += ExrAttribute("channels", "chlist", channels);
  out += ExrAttribute("compression", "compression", std::string(1, '\0'));
  out += ExrAttribute("dataWindow", "box2i", Box(0, 0, 0, 0));
  out += ExrAttribute("displayWindow", "box2i", Box(0, 0, 0, 0));
  out += ExrAttribute("lineOrder", "lineOrder", std::string(1, '\0'));
  out += ExrAttribute("pixelAspectRatio", "float", std::string("\0\0\x80\x3f", 4));
  out += ExrAttribute("screenWindowCenter", "v2f", std::string(8, '\0'));
  out += ExrAttribute("screenWindowWidth", "float", std::string("\0\0\x80\x3f", 4));
  return out + '\0';
}

// A progressive grey JPEG of constant samples. `passes` 0 takes libjpeg's
// own progression (6 scans); else the DC scan and each of the 63 AC
// coefficients in a band of its own, coded from bit `passes` - 1 down: one
// scan per band and bit.
std::string ProgressiveJpeg(int width, int height, int passes) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* data = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &data, &size);
  info.image_width = JDIMENSION(width);
  info.image_height = JDIMENSION(height);
  info.input_components = 1;
  info.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&info);
  std::vector<jpeg_scan_info> scans;
  if (passes == 0) {
    jpeg_simple_progression(&info);
  } else {
    scans.push_back({1, {0}, 0, 0, 0, 0});
    for (int k = 1; k < 64; ++k) {
      for (int bit = passes - 1; bit >= 0; --bit) {
        scans.push_back({1, {0}, k, k, bit == passes - 1 ? 0 : bit + 1, bit});
      }
    }
    info.scan_info = scans.data();
    info.num_scans = int(scans.size());
  }
  jpeg_start_compress(&info, TRUE);
  std::vector<JSAMPLE> row(std::size_t(width), 100);
  JSAMPROW rows[] = {row.data()};
  while (info.next_scanline < info.image_height) jpeg_write_scanlines(&info, rows, 1);
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::string out(reinterpret_cast<const char*>(data), size);
  std::free(data);
  return out;
}

// The JPEG with its last scan given again `copies` more times: each copy is
// one more pass over the whole picture for the decoder.
std::string WithScanRepeated(const std::string& jpeg, int copies) {
  const std::size_t last = jpeg.rfind("\xff\xda");
  const std::string scan = jpeg.substr(last, jpeg.size() - 2 - last);
  std::string out = jpeg.substr(0, jpeg.size() - 2);
  for (int i = 0; i < copies; ++i) out += scan;
  return out + jpeg.substr(jpeg.size() - 2);
}

struct BoundCase {
  const char* name;
  std::string file;  // the input's bytes
  const char* name_in_folder;
  std::vector<std::string> options;
  std::uint64_t budget;  // --max-memory
};

// Inputs whose metadata claims or inflates to far more than the budget: each
// is refused or read within it.
TEST(Bounds, CraftedMetadataStaysWithinTheBudget) {
  std::string manyTexts;
  // 80 chunks of 4 MiB of text each, 320 MiB in all from a few hundred KiB.
  const std::string inflating = Deflated(std::string(4 * kMiB, 'a'));
  for (int i = 0; i < 80; ++i) manyTexts += Chunk("zTXt", std::string("Comment\0\0", 9) + inflating);
  // An OpenEXR string attribute of 2 GiB, in 20 bytes.
  const std::string kHiddenString("comments\0string\0\xf0\xff\xff\x7f", 20);
  const BoundCase cases[] = {
      {"a text chunk claiming 2 GiB",
       PngWith(Chunk("tEXt", std::string("Comment\0ab", 10), 0x7FFFFFF0u)).substr(0, 52),
       "claims.png",
       {},
       16 * kMiB},
      {"compressed text inflating to 320 MiB", PngWith(manyTexts), "inflates.png", {}, 64 * kMiB},
      {"an OpenEXR string attribute claiming 2 GiB",
       std::string("\x76\x2f\x31\x01\x02\0\0\0comments\0string\0\xf0\xff\xff\x7f"
                   "abc",
                   31),
       "claims.exr",
       {},
       16 * kMiB},
      // The library reads 31 characters of a name and the type after them:
      // a string of 1.8 GB, where a reader of whole names saw small values.
      {"an OpenEXR name longer than the library reads",
       clitest::ReadBytes(ORVEL_FUZZ_CORPUS "/fuzz_exr/regression-name-longer-than-read"),
       "names.exr",
       {},
       16 * kMiB},
      // The library reads these values by their types, not by their sizes.
      {"an OpenEXR channel list with a string of 2 GiB after its end inside its size",
       ExrWithAttribute(ExrAttribute("channels", "chlist",
                                     std::string("Y\0\2\0\0\0\0\0\0\0\1\0\0\0\1\0\0\0\0", 19) + kHiddenString)),
       "list.exr",
       {},
       16 * kMiB},
      {"an OpenEXR float with a string of 2 GiB after it inside its size",
       ExrWithAttribute(ExrAttribute("gamma", "float", std::string("\0\0\x80\x3f", 4) + kHiddenString)),
       "float.exr",
       {},
       16 * kMiB},
      {"an OpenEXR preview of 2 GiB in 8 bytes",
       ExrWithAttribute(ExrAttribute("preview", "preview", std::string("\0\x80\0\0\0\x40\0\0", 8))),
       "preview.exr",
       {},
       16 * kMiB},
      {"an OpenEXR string vector with a string of 2 GiB in 8 bytes",
       ExrWithAttribute(ExrAttribute("names", "stringvector",
                                     std::string("\xf0\xff\xff\x7f"
                                                 "abcd",
                                                 8))),
       "strings.exr",
       {},
       16 * kMiB},
      {"100 OpenEXR channels the filter does not take", ExrWithChannels(32767, 100), "channels.exr", {}, 16 * kMiB},
      // 144 MiB of samples, and twice that of coefficients.
      {"a progressive JPEG's coefficients", ProgressiveJpeg(12288, 12288, 0), "coefficients.jpg", {}, 200 * kMiB},
  };
  for (const BoundCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    clitest::WriteBytes(dir.Path(c.name_in_folder), c.file);
    std::vector<std::string> args = {
        "difference", dir.Path(c.name_in_folder), "--seed", "1", "--max-memory", std::to_string(c.budget / kMiB) + "M",
        "-o",         dir.Path("out.png")};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const clitest::CommandResult run = clitest::RunOrvelMeasured(args);
    EXPECT_LE(run.peakBytes, c.budget + kBaseline) << run.err;
    EXPECT_NE(run.status, 0) << "no reason given";
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
  }
}

// The budget is the whole run's: the pictures a batch holds at once, the
// filter's noise field beside a picture, the encoders' memory.
TEST(Bounds, TheBudgetIsTheProcesss) {
  ScratchDir dir;
  // Four grey pictures of 32 MiB, each filtered with a field as large.
  const std::string header = "P5\n5792 5792\n255\n";
  std::vector<std::string> batch = {"difference", "--jobs", "4", "--seed", "1", "-q"};
  for (const char* name : {"a.pgm", "b.pgm", "c.pgm", "d.pgm"}) {
    clitest::WriteBytes(dir.Path(name), header + std::string(std::size_t(5792) * 5792, '\x40'));
    batch.push_back(dir.Path(name));
  }
  ASSERT_EQ(mkdir(dir.Path("out").c_str(), 0700), 0);
  batch.insert(batch.end(), {"--output-dir", dir.Path("out")});
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::uint64_t budget;
    int status;
    const char* message;  // part of standard error
  } cases[] = {
      {"a batch of four files that fit one at a time", batch, 100 * kMiB, 0, ""},
      {"a float canvas with its field",
       {"render", "--size", "4096x4096", "--depth", "32", "-o", dir.Path("f.tif")},
       100 * kMiB,
       1,
       "needs 134217728 bytes"},
      {"LZMA on many threads",
       {"render", "--size", "2048x2048", "--mode", "rgb", "--compress", "lzma", "--threads", "32", "-o",
        dir.Path("l.tif")},
       160 * kMiB,
       0,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--max-memory", std::to_string(c.budget / kMiB) + "M"});
    const clitest::CommandResult run = clitest::RunOrvelMeasured(args);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    if (kPicturesPeakMeasured) {
      EXPECT_LE(run.peakBytes, c.budget + kBaseline) << run.err;
    }
  }
  for (const char* name : {"a.pgm", "b.pgm", "c.pgm", "d.pgm"}) {
    EXPECT_TRUE(clitest::Exists(dir.Path("out/") + name)) << name;
  }
}

// The OpenEXR library reads four bytes past an ID manifest, and would read
// the rest of the header from there: such a file is refused first.
TEST(Bounds, OpenExrIdManifestsAreRefused) {
  ScratchDir dir;
  clitest::WriteBytes(dir.Path("in.exr"), ExrWithAttribute(ExrAttribute("ids", "idmanifest", std::string(16, '\0'))));
  const clitest::CommandResult run =
      RunOrvel({"difference", dir.Path("in.exr"), "--seed", "1", "-o", dir.Path("out.png")});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("is an ID manifest"), std::string::npos) << run.err;
}

// A progressive JPEG is decoded in as many passes as it has scans: more
// than real files have are refused.
TEST(Bounds, JpegScansAreBounded) {
  const struct {
    const char* name;
    int passes;
    int status;
  } cases[] = {{"6 scans", 0, 0}, {"64 scans", 1, 0}, {"694 scans", 11, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    clitest::WriteBytes(dir.Path("in.jpg"), ProgressiveJpeg(64, 64, c.passes));
    const clitest::CommandResult run =
        RunOrvel({"difference", dir.Path("in.jpg"), "--seed", "1", "-o", dir.Path("out.png")});
    EXPECT_EQ(run.status, c.status) << run.err;
    if (c.status != 0) {
      EXPECT_NE(run.err.find("scans"), std::string::npos) << run.err;
    }
  }
}

// Stops: the first SIGINT ends the run with "cancelled" and its status
// whatever it is doing, in a second or so.
struct StopCase {
  const char* name;
  std::vector<std::string> args;  // "@/" stands for the scratch folder
  // When the stop is sent: once standard output holds this, else once the
  // run has been going for a while.
  const char* after;
};

TEST(Stops, AStopIsHeardInEveryPhase) {
  const StopCase cases[] = {
      // One library call decodes each of its 96 scans.
      {"decoding a JPEG of many scans", {"difference", "@/slow.jpg", "--seed", "1", "-o", "@/out.png"}, nullptr},
      // The seed is told just before the picture goes into the FIFO.
      {"waiting for a FIFO's reader",
       {"render", "--size", "8x8", "--seed", "1", "--format", "png", "-o", "@/fifo"},
       "seed 1"},
  };
  ScratchDir dir;
  clitest::WriteBytes(dir.Path("slow.jpg"), WithScanRepeated(ProgressiveJpeg(12288, 12288, 0), 90));
  ASSERT_EQ(mkfifo(dir.Path("fifo").c_str(), 0600), 0);
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(a.rfind("@/", 0) == 0 ? dir.Path(a.substr(2)) : a);
    const int pid = clitest::StartOrvel(args, dir.Path("stdout"), dir.Path("stderr"));
    ASSERT_GT(pid, 0);
    for (int waited = 0;
         waited < 500 && c.after && clitest::ReadBytes(dir.Path("stdout")).find(c.after) == std::string::npos;
         ++waited) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(c.after ? 200 : 1500));
    kill(pid, SIGINT);
    int status = clitest::WaitUpTo(pid, 5);
    if (status < 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    const std::string err = clitest::ReadBytes(dir.Path("stderr"));
    EXPECT_EQ(status, 128 + SIGINT) << err;
    EXPECT_NE(err.find("orvel: cancelled"), std::string::npos) << err;
    EXPECT_FALSE(clitest::Exists(dir.Path("out.png")));
  }
}

}  // namespace
