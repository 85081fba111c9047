// The command in pipelines: standard input and output, pipes that cannot
// seek, formats told from bytes rather than names, and failures that leave
// standard output empty.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <thread>

#include "files/image_files.h"
#include "test_support.h"

namespace {

using clitest::ReadBytes;
using clitest::RunOrvel;
using clitest::ScratchDir;

// Both files decode to the same picture (their recipes name their inputs
// as given, so the bytes differ there).
std::string SamePicture(const std::string& a, const std::string& b) {
  // An empty result means the same picture. Otherwise it is the first decoding problem, or what
  // CompareSamples found to differ.
  orvel::Picture first, second;
  const auto bytes = [](const std::string& s) {
    return orvel::Bytes(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  };
  std::string problem = orvel::DecodePicture(bytes(a), first).reason;
  // The second file is decoded only if the first one was, so the problem reported is the first one
  // met.
  if (problem.empty()) problem = orvel::DecodePicture(bytes(b), second).reason;
  return problem.empty() ? clitest::CompareSamples(first, second) : problem;
}

TEST(Pipes, StandardInputAndOutputGiveTheSameFileAsPaths) {
  ScratchDir dir;
  const std::string in = dir.Path("in.png");
  ASSERT_EQ(RunOrvel({"render", "--size", "90x70", "--mode", "rgb", "--seed", "1", "-o", in}).status, 0);
  const auto byPath = RunOrvel({"difference", in, "--seed", "9", "-o", dir.Path("out.tif")});
  ASSERT_EQ(byPath.status, 0) << byPath.err;
  // With the picture going to a file, standard output is free for the seed line. The piped run
  // below has to move that line to standard error.
  EXPECT_EQ(byPath.out, "seed 9\n");

  // The empty braces add no environment, and the last argument is the file the command gets as its
  // standard input, which "-" names.
  const auto piped = RunOrvel({"difference", "-", "--seed", "9", "-o", "-", "--format", "tiff"}, {}, in);
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(SamePicture(piped.out, ReadBytes(dir.Path("out.tif"))), "");
  EXPECT_EQ(piped.err, "seed 9\n") << "the seed goes beside the picture, not into it";

  const auto quiet = RunOrvel({"difference", "-", "--seed", "9", "-q", "-o", "-", "--format", "tif"}, {}, in);
  ASSERT_EQ(quiet.status, 0) << quiet.err;
  // These bytes can be compared directly: both runs name their input "-" and use the same seed. It
  // also shows that "tif" and "tiff" are one format and that -q leaves the picture alone.
  EXPECT_EQ(quiet.out, piped.out);
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(RunOrvel({"render", "--size", "8x8", "-q", "-o", dir.Path("q.png")}).out, "");
}

// Every format goes through standard output and comes back through standard
// input as it does through files.
TEST(Pipes, EveryFormatThroughStandardStreams) {
  ScratchDir dir;
  // Each row pairs a format name with a file name whose extension means the same format, plus
  // options for a picture that format can hold.
  const struct {
    const char* format;
    const char* file;
    std::vector<std::string> picture;
  } cases[] = {
      {"jpeg", "a.jpg", {"--mode", "rgb"}}, {"webp", "a.webp", {"--mode", "rgb"}}, {"pgm", "a.pgm", {"--depth", "16"}},
      {"ppm", "a.ppm", {"--mode", "rgb"}},  {"pam", "a.pam", {"--mode", "cmyk"}},  {"exr", "a.exr", {"--depth", "32"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> render = {"render", "--size", "40x30", "--seed", "6", "-q"};
    render.insert(render.end(), c.picture.begin(), c.picture.end());
    // Both lists start from the same options and seed, so the two runs differ only in where the
    // output goes and how the format is told.
    std::vector<std::string> toFile = render, toStream = render;
    toFile.insert(toFile.end(), {"-o", dir.Path(c.file)});
    toStream.insert(toStream.end(), {"--format", c.format, "-o", "-"});
    ASSERT_EQ(RunOrvel(toFile).status, 0) << c.format;
    const auto streamed = RunOrvel(toStream);
    ASSERT_EQ(streamed.status, 0) << c.format << ": " << streamed.err;
    // A rendered picture has no input to name in its recipe, so even the bytes must match here,
    // unlike the difference runs below.
    EXPECT_EQ(streamed.out, ReadBytes(dir.Path(c.file))) << c.format;

    const auto byPath =
        RunOrvel({"difference", dir.Path(c.file), "--seed", "7", "-q", "--format", c.format, "-o", "-"});
    // The file just written is fed back as standard input, so the command has only its bytes to
    // tell the format from.
    const auto piped =
        RunOrvel({"difference", "-", "--seed", "7", "-q", "--format", c.format, "-o", "-"}, {}, dir.Path(c.file));
    ASSERT_EQ(piped.status, 0) << c.format << ": " << piped.err;
    EXPECT_EQ(SamePicture(piped.out, byPath.out), "") << c.format;
    EXPECT_FALSE(piped.out.empty()) << c.format;
  }
}

TEST(Pipes, AFifoIsReadLikeAFile) {
  ScratchDir dir;
  ASSERT_EQ(RunOrvel({"render", "--size", "50x40", "--depth", "16", "--seed", "2", "-o", dir.Path("in.tif")}).status,
            0);
  const std::string bytes = ReadBytes(dir.Path("in.tif"));
  const std::string fifo = dir.Path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Opening a FIFO for writing blocks until someone opens it for reading, so the writer needs its
  // own thread while this one runs the command that reads.
  std::thread writer([&] { clitest::WriteBytes(fifo, bytes); });
  const auto run = RunOrvel({"difference", fifo, "--seed", "3", "-o", dir.Path("out.tif")});
  // Join before the first ASSERT: an early return would destroy a thread still joinable, and that
  // ends the whole test program.
  writer.join();
  ASSERT_EQ(run.status, 0) << run.err;
  const auto direct = RunOrvel({"difference", dir.Path("in.tif"), "--seed", "3", "-o", dir.Path("direct.tif")});
  ASSERT_EQ(direct.status, 0) << direct.err;
  EXPECT_EQ(SamePicture(ReadBytes(dir.Path("out.tif")), ReadBytes(dir.Path("direct.tif"))), "");
}

TEST(Pipes, FormatsComeFromBytesAndFromFormatNotFromInputNames) {
  ScratchDir dir;
  ASSERT_EQ(RunOrvel({"render", "--size", "30x20", "--seed", "4", "-o", dir.Path("real.png")}).status, 0);
  // PNG bytes under a TIFF name. The run can succeed only if the input's format is taken from its
  // content.
  clitest::WriteBytes(dir.Path("named.tif"), ReadBytes(dir.Path("real.png")));
  const auto run = RunOrvel({"difference", dir.Path("named.tif"), "--seed", "5", "-o", dir.Path("a.png")});
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(RunOrvel({"difference", dir.Path("real.png"), "--seed", "5", "-o", dir.Path("b.png")}).status, 0);
  // The same bytes read under their right name, with the same seed, must give the same picture.
  EXPECT_EQ(SamePicture(ReadBytes(dir.Path("a.png")), ReadBytes(dir.Path("b.png"))), "");

  // --format wins over the extension, and names a format for any name.
  for (const char* name : {"c.png", "c.data", "c"}) {
    // The three names have a misleading extension, an unknown one and none at all. The capitals in
    // "TIFF" show that case does not matter.
    const auto tiff = RunOrvel({"render", "--size", "30x20", "--seed", "4", "--format", "TIFF", "-o", dir.Path(name)});
    ASSERT_EQ(tiff.status, 0) << tiff.err;
    orvel::FileFormat format = orvel::FileFormat::png;
    const std::string bytes = ReadBytes(dir.Path(name));
    const auto found =
        orvel::FormatOfBytes(orvel::Bytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    // ASSERT, because the next line dereferences the result, which is empty when the bytes match
    // no known format.
    ASSERT_TRUE(found.has_value()) << name;
    EXPECT_EQ(*found, orvel::FileFormat::tiff) << name;
    EXPECT_EQ(orvel::FormatFromName("tiff", format).reason, "");
  }
}

TEST(Pipes, AFailedRunWritesNothingToStandardOutput) {
  ScratchDir dir;
  clitest::WriteBytes(dir.Path("junk"), "not a picture at all");
  ASSERT_EQ(RunOrvel({"render", "--size", "64x64", "--seed", "1", "-o", dir.Path("in.png")}).status, 0);
  // The first 60 bytes hold the 8-byte PNG signature and the 25-byte IHDR chunk, 33 in all. The
  // file is therefore still known as PNG and fails as a damaged one, not as unknown content.
  clitest::WriteBytes(dir.Path("cut.png"), ReadBytes(dir.Path("in.png")).substr(0, 60));
  // In the rows, status 2 goes with options that cannot be carried out as given, such as cmyk in a
  // PNG, and status 1 with input or a module that fails when it is used.
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> environment;
    std::string input;
    int status;
    std::string message;
  } cases[] = {
      {{"render", "--size", "10x10", "-o", "-"}, {}, "/dev/null", 2, "give its --format"},
      {{"render", "--size", "10x10", "--format", "gif", "-o", "-"}, {}, "/dev/null", 2, "unknown --format 'gif'"},
      {{"difference", "-", "--format", "png", "-o", "-"},
       {},
       dir.Path("junk"),
       1,
       "cannot read standard input: " + orvel::UnknownContentReason()},
      {{"difference", "-", "--format", "png", "-o", "-"},
       {},
       "/dev/null",
       1,
       "cannot read standard input: the file is empty"},
      {{"difference", "-", "--format", "png", "-o", "-"}, {}, dir.Path("cut.png"), 1, "corrupt PNG file"},
      {{"render", "--size", "10x10", "--mode", "cmyk", "--format", "png", "-o", "-"},
       {},
       "/dev/null",
       2,
       "cannot write standard output: PNG cannot hold cmyk"},
      {{"render", "--size", "10x10", "--format", "png", "--module", ORVEL_OTHER_LIBRARY, "-o", "-"},
       {},
       "/dev/null",
       1,
       "cannot load the module"},
  };
  for (const auto& c : cases) {
    // The input is a path opened as standard input; /dev/null serves both for runs that read
    // nothing and for the empty-input case.
    const auto run = RunOrvel(c.args, c.environment, c.input);
    EXPECT_EQ(run.status, c.status) << c.message << ": " << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // Exactly one line break means one message on one line, with no second report of the same
    // failure.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    // A pipeline's next program must get no bytes at all from a failed run, not even the start of
    // a file.
    EXPECT_EQ(run.out, "") << c.message;
  }
}

}  // namespace
