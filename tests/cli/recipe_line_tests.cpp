// Recipes and seed lines: every picture holds exactly one recipe, its own,
// whatever the input's metadata held; a batch replays standard input's
// recipe for every file; every file a batch keeps has its seed line, and a
// line that cannot be printed keeps its file out, as in a single run.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "files/image_files.h"
#include "files/metadata.h"
#include "files/xmp_recipe.h"
#include "test_support.h"

namespace {

using clitest::ReadBytes;
using clitest::RunOrvel;
using clitest::ScratchDir;
using orvel::Mode;

constexpr const char* kOldRecipe = "orvel-recording 2\nfilter render\nsize 8x8\nseed 77\n";

orvel::TextItem Item(const std::string& key, const std::string& value) {
  orvel::TextItem item;
  item.key = key;
  item.value = value;
  item.international = key == orvel::kXmpKeyword;
  return item;
}

struct MetadataCase {
  const char* name;
  orvel::TextItem item;  // in the input
};

// The output's recipe is the run's own: the one --record wrote beside it.
TEST(Recipes, AnOutputHoldsItsOwnRecipeOnly) {
  const MetadataCase cases[] = {
      {"an XMP packet with a recipe", Item(orvel::kXmpKeyword, orvel::XmpWithRecipe(nullptr, kOldRecipe))},
      {"a comment that is a recipe", Item("Comment", kOldRecipe)},
      {"a comment that ends in a recipe", Item("Comment", std::string("a note\n") + kOldRecipe)},
      {"an XMP packet without its RDF end", Item(orvel::kXmpKeyword, "<x:xmpmeta><rdf:RDF><rdf:Description/>")},
  };
  for (const MetadataCase& c : cases) {
    for (const char* format : {"webp", "tif", "jpg", "pam", "png"}) {
      SCOPED_TRACE(std::string(c.name) + " into " + format);
      ScratchDir dir;
      orvel::Picture input = clitest::RandomPicture(Mode::rgb, 3, 0, 8, 8, 8, 1);
      input.metadata.text.push_back(c.item);
      ASSERT_EQ(clitest::WritePictureFile(dir.Path("in.png"), input), "");
      const std::string out = dir.Path(std::string("out.") + format);
      const clitest::CommandResult run =
          RunOrvel({"difference", dir.Path("in.png"), "--seed", "5", "--record", dir.Path("r.rec"), "-o", out});
      ASSERT_EQ(run.status, 0) << run.err;
      orvel::Picture back;
      ASSERT_EQ(orvel::ReadPicture(out, back).reason, "");
      EXPECT_EQ(back.metadata.recipe, ReadBytes(dir.Path("r.rec")));
      for (const orvel::TextItem& item : back.metadata.text) {
        EXPECT_EQ(item.value.find("orvel-recording"), std::string::npos) << item.key << ": " << item.value;
      }
    }
  }
}

// A batch reads --replay - once, for every file.
TEST(Recipes, ABatchReplaysStandardInputForEveryFile) {
  ScratchDir dir;
  for (const char* name : {"a.png", "b.png", "c.png"}) {
    ASSERT_EQ(clitest::WritePictureFile(dir.Path(name), clitest::RandomPicture(Mode::grey, 1, 0, 8, 8, 8, 2)), "");
  }
  clitest::WriteBytes(dir.Path("r.rec"), "orvel-recording 2\nfilter difference\nseed 12\n");
  ASSERT_EQ(mkdir(dir.Path("out").c_str(), 0700), 0);
  const clitest::CommandResult run = RunOrvel({"difference", "--replay", "-", dir.Path("a.png"), dir.Path("b.png"),
                                               dir.Path("c.png"), "--output-dir", dir.Path("out")},
                                              {}, dir.Path("r.rec"));
  EXPECT_EQ(run.status, 0) << run.err;
  for (const char* name : {"a.png", "b.png", "c.png"}) EXPECT_TRUE(clitest::Exists(dir.Path("out/") + name)) << name;
}

// Standard output unwritable: a batch keeps no file whose seed it cannot
// tell, as a single run keeps none.
TEST(Lines, ABatchKeepsNoFileWithoutItsLine) {
  ScratchDir dir;
  ASSERT_EQ(mkdir(dir.Path("out").c_str(), 0700), 0);
  const int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  const clitest::CStrings argv(
      clitest::OrvelLine({"render", "--size", "8x8", "--count", "3", "--output-dir", dir.Path("out")}));
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(full, STDOUT_FILENO);
    execv(argv.pointers[0], argv.pointers.data());
    _exit(127);
  }
  close(full);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
  EXPECT_TRUE(ScratchDir::NamesIn(dir.Path("out")).empty());
}

// A file that goes in place as a stop comes has its line: here the output
// is a FIFO, read slowly, and the stop comes while the picture goes into it.
TEST(Lines, AFileKeptAsAStopComesHasItsLine) {
  ScratchDir dir;
  ASSERT_EQ(mkdir(dir.Path("out").c_str(), 0700), 0);
  ASSERT_EQ(mkfifo(dir.Path("out/clouds-0001.png").c_str(), 0600), 0);
  const int pid = clitest::StartOrvel({"render", "--size", "2000x2000", "--mode", "rgb", "--count", "2", "--seed", "3",
                                       "--output-dir", dir.Path("out")},
                                      dir.Path("stdout"), dir.Path("stderr"));
  ASSERT_GT(pid, 0);
  const int fifo = open(dir.Path("out/clouds-0001.png").c_str(), O_RDONLY);
  ASSERT_GE(fifo, 0);
  char buffer[4096];
  ASSERT_GT(read(fifo, buffer, sizeof buffer), 0);  // the picture is on its way
  kill(pid, SIGINT);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  while (read(fifo, buffer, sizeof buffer) > 0) {
  }
  close(fifo);
  EXPECT_EQ(clitest::WaitUpTo(pid, 10), 128 + SIGINT);
  EXPECT_NE(ReadBytes(dir.Path("stdout")).find("clouds-0001.png: seed 3"), std::string::npos)
      << ReadBytes(dir.Path("stderr"));
}

}  // namespace
