// Pictures that must not be lost or spoiled: no output may be a file the run
// reads or another output, whatever spells it; closed standard streams and
// readers that go away leave outputs whole or absent; what a format cannot
// hold is refused, not dropped.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/image_files.h"
#include "test_support.h"

extern char** environ;

namespace {

using clitest::ReadBytes;
using clitest::RunOrvel;
using clitest::ScratchDir;
using orvel::Mode;

void WritePicture(const std::string& path, const orvel::Picture& picture) {
  ASSERT_EQ(clitest::WritePictureFile(path, picture), "");
}

// Runs the command with its standard output and error as given: a
// descriptor of the caller's, or -1 for closed. Answers its exit status.
int RunWithStreams(const std::vector<std::string>& args, int standardOutput, int standardError) {
  const clitest::CStrings argv(clitest::OrvelLine(args));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  for (const auto& [fd, from] : {std::pair{STDOUT_FILENO, standardOutput}, std::pair{STDERR_FILENO, standardError}}) {
    if (from < 0) {
      posix_spawn_file_actions_addclose(&actions, fd);
    } else {
      posix_spawn_file_actions_adddup2(&actions, from, fd);
    }
  }
  pid_t pid = 0;
  const int started = posix_spawn(&pid, argv.pointers[0], &actions, nullptr, argv.pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A replayed recipe names the input; the output and the recording are
// checked against it as against one the command line names.
TEST(LostPictures, ARecipesInputIsNeverOverwritten) {
  ScratchDir dir;
  WritePicture(dir.Path("a.png"), clitest::RandomPicture(Mode::grey, 1, 0, 16, 16, 8, 1));
  ASSERT_EQ(RunOrvel({"difference", dir.Path("a.png"), "--seed", "3", "--record", dir.Path("r.rec"), "-o",
                      dir.Path("out.png")})
                .status,
            0);
  const std::string before = ReadBytes(dir.Path("a.png"));
  for (const std::vector<std::string>& outputs :
       {std::vector<std::string>{"--record", dir.Path("a.png"), "-o", dir.Path("out2.png")},
        std::vector<std::string>{"-o", dir.Path("a.png")}}) {
    std::vector<std::string> args = {"difference", "--replay", dir.Path("r.rec")};
    args.insert(args.end(), outputs.begin(), outputs.end());
    const clitest::CommandResult run = RunOrvel(args);
    if (outputs[0] == "--record") {
      EXPECT_EQ(run.status, 2) << run.err;
      EXPECT_NE(run.err.find("name the same file"), std::string::npos) << run.err;
      EXPECT_EQ(ReadBytes(dir.Path("a.png")), before);
    } else {
      EXPECT_EQ(run.status, 0) << run.err;  // -o may name the input
    }
  }
}

// A recipe from elsewhere reads the files it names: never a device, a
// FIFO or a folder.
TEST(LostPictures, ARecipeInputMustBeAFile) {
  ScratchDir dir;
  ASSERT_EQ(mkfifo(dir.Path("fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkdir(dir.Path("folder").c_str(), 0700), 0);
  for (const std::string& input : {std::string("/dev/zero"), dir.Path("fifo"), dir.Path("folder")}) {
    SCOPED_TRACE(input);
    clitest::WriteBytes(dir.Path("r.rec"), "orvel-recording 2\nfilter difference\ninput " + input + "\nseed 5\n");
    const clitest::CommandResult run = RunOrvel({"difference", "--replay", dir.Path("r.rec"), "-o", dir.Path("o.png")});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("not a plain file"), std::string::npos) << run.err;
  }
}

// Two outputs of a batch that are one file, by a link or another spelling.
TEST(LostPictures, ABatchRefusesOutputsThatAreOneFile) {
  ScratchDir dir;
  ASSERT_EQ(mkdir(dir.Path("out").c_str(), 0700), 0);
  WritePicture(dir.Path("x.png"), clitest::RandomPicture(Mode::grey, 1, 0, 8, 8, 8, 1));
  WritePicture(dir.Path("y.png"), clitest::RandomPicture(Mode::grey, 1, 0, 8, 8, 8, 2));
  clitest::WriteBytes(dir.Path("out/y.png"), "old");
  ASSERT_EQ(symlink("y.png", dir.Path("out/x.png").c_str()), 0);
  const clitest::CommandResult run =
      RunOrvel({"difference", dir.Path("x.png"), dir.Path("y.png"), "--output-dir", dir.Path("out")});
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_NE(run.err.find("are one file"), std::string::npos) << run.err;
  EXPECT_EQ(ReadBytes(dir.Path("out/y.png")), "old");
}

// With standard error (or output) closed, no file the batch writes takes its
// descriptor: the lines printed there would go into a picture.
TEST(LostPictures, ClosedStandardStreamsGetNoPicture) {
  ScratchDir dir;
  std::vector<std::string> args = {"difference", "--jobs", "4", "--seed", "9", "-q"};
  for (int i = 0; i < 6; ++i) {
    const std::string good = dir.Path("good-" + std::to_string(i) + ".png");
    WritePicture(good, clitest::RandomPicture(Mode::rgb, 3, 0, 64, 64, 8, std::uint32_t(i)));
    const std::string bad = dir.Path("bad-" + std::to_string(i) + ".png");
    clitest::WriteBytes(bad, "not a picture, which gives a line on standard error");
    args.insert(args.end(), {good, bad});
  }
  for (const char* folder : {"open", "closed"}) ASSERT_EQ(mkdir(dir.Path(folder).c_str(), 0700), 0);
  const int null = open("/dev/null", O_WRONLY);
  std::vector<std::string> open = args, closed = args;
  open.insert(open.end(), {"--output-dir", dir.Path("open")});
  closed.insert(closed.end(), {"--output-dir", dir.Path("closed")});
  EXPECT_EQ(RunWithStreams(open, null, null), 1);
  EXPECT_EQ(RunWithStreams(closed, null, -1), 1);
  close(null);
  for (int i = 0; i < 6; ++i) {
    const std::string name = "good-" + std::to_string(i) + ".png";
    EXPECT_TRUE(ReadBytes(dir.Path("closed/" + name)) == ReadBytes(dir.Path("open/" + name))) << name;
  }
}

// A reader of standard output that goes away: the run fails with one line
// and the recording beside the picture stays as it was.
TEST(LostPictures, AReaderThatGoesAwayLeavesTheRecording) {
  ScratchDir dir;
  clitest::WriteBytes(dir.Path("r.rec"), "the old recording");
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  close(pipe[0]);
  const int err = open(dir.Path("err").c_str(), O_WRONLY | O_CREAT, 0600);
  const int status = RunWithStreams(
      {"render", "--size", "300x300", "--seed", "1", "-q", "-o", "-", "--format", "png", "--record", dir.Path("r.rec")},
      pipe[1], err);
  close(pipe[1]);
  close(err);
  const std::string message = ReadBytes(dir.Path("err"));
  EXPECT_EQ(status, 1) << message;
  EXPECT_NE(message.find("Broken pipe"), std::string::npos) << message;
  EXPECT_EQ(message.find('\n'), message.size() - 1) << message;
  EXPECT_EQ(ReadBytes(dir.Path("r.rec")), "the old recording");
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"err", "r.rec"}));
}

// A profile larger than JPEG's 255 segments hold is left out with a
// warning, not written so that readers drop it.
TEST(LostPictures, AProfileJpegCannotHoldIsLeftOutAloud) {
  ScratchDir dir;
  orvel::Picture input = clitest::RandomPicture(Mode::rgb, 3, 0, 8, 8, 8, 1);
  input.metadata.icc.assign(orvel::kMaxJpegIcc + 1, 7);
  WritePicture(dir.Path("in.tif"), input);
  const clitest::CommandResult run =
      RunOrvel({"difference", dir.Path("in.tif"), "--seed", "1", "-o", dir.Path("out.jpg")});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("ICC profile of 16707346 bytes"), std::string::npos) << run.err;
  orvel::Picture back;
  ASSERT_EQ(orvel::ReadPicture(dir.Path("out.jpg"), back).reason, "");
  EXPECT_TRUE(back.metadata.icc.empty());
}

// One page of a multi-page TIFF written over that file would drop the
// others: refused, the file as it was; to another file it is written.
TEST(LostPictures, APageIsNotWrittenOverItsFile) {
  ScratchDir dir;
  const std::string pages = clitest::ReadBytes(ORVEL_FUZZ_CORPUS "/fuzz_tiff/two-pages.tif");
  clitest::WriteBytes(dir.Path("doc.tif"), pages);
  clitest::CommandResult run =
      RunOrvel({"difference", dir.Path("doc.tif"), "--page", "2", "--seed", "1", "-o", dir.Path("doc.tif")});
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_NE(run.err.find("a TIFF file of 2 pages"), std::string::npos) << run.err;
  EXPECT_TRUE(ReadBytes(dir.Path("doc.tif")) == pages);
  run = RunOrvel({"difference", dir.Path("doc.tif"), "--page", "2", "--seed", "1", "-o", dir.Path("page.tif")});
  EXPECT_EQ(run.status, 0) << run.err;
}

// An OpenEXR picture filtered in place keeps its other channels (here a
// half depth channel and a subsampled one) and both its windows.
TEST(LostPictures, OpenExrKeepsEveryChannelAndItsWindows) {
  ScratchDir dir;
  orvel::Picture input = clitest::RandomPicture(Mode::rgb, 3, 1, 8, 6, 32, 4);
  input.metadata.exrWindows = orvel::ExrWindows{-4, 10, -10, -10, 20, 30};
  orvel::ExrChannel depth{"Z", 1, 1, 1, false, {}};
  orvel::ExrChannel coarse{"id", 2, 2, 2, true, {}};
  for (int i = 0; i < 8 * 6 * 2; ++i) depth.samples.push_back(std::uint8_t(i * 7));
  for (int i = 0; i < 4 * 3 * 4; ++i) coarse.samples.push_back(std::uint8_t(i * 5 + 1));
  input.metadata.exrChannels = {depth, coarse};
  WritePicture(dir.Path("in.exr"), input);
  const clitest::CommandResult run =
      RunOrvel({"difference", dir.Path("in.exr"), "--seed", "1", "-o", dir.Path("in.exr")});
  ASSERT_EQ(run.status, 0) << run.err;
  orvel::Picture back;
  ASSERT_EQ(orvel::ReadPicture(dir.Path("in.exr"), back).reason, "");
  ASSERT_TRUE(back.metadata.exrWindows.has_value());
  const orvel::ExrWindows& w = *back.metadata.exrWindows;
  EXPECT_EQ(std::vector<int>({w.dataX, w.dataY, w.displayMinX, w.displayMinY, w.displayMaxX, w.displayMaxY}),
            std::vector<int>({-4, 10, -10, -10, 20, 30}));
  ASSERT_EQ(back.metadata.exrChannels.size(), 2u);
  for (const orvel::ExrChannel& c : back.metadata.exrChannels) {
    const orvel::ExrChannel& in = c.name == "Z" ? depth : coarse;
    EXPECT_EQ(c.name, in.name);
    EXPECT_EQ(std::vector<int>({c.type, c.xSampling, c.ySampling, c.linear}),
              std::vector<int>({in.type, in.xSampling, in.ySampling, in.linear}));
    EXPECT_TRUE(c.samples == in.samples) << c.name;
  }
}

}  // namespace
