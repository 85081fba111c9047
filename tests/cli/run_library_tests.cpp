// The run of one file and the batch called as library functions, as another
// front end would call them: the same files and answers as the command.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/batch_run.h"
#include "cli/file_run.h"
#include "cli/options.h"
#include "test_support.h"

namespace {

using namespace orvel;
using clitest::ReadBytes;
using clitest::RunOrvel;
using clitest::ScratchDir;

// Does the command's work in this process: the arguments become an argv with the program's name in
// front, are parsed, and go to the batch or the single run. A parse error turns into a Status with
// the usage exit code. The argv points into the strings of args, which outlive the call.
Status RunParsed(const std::vector<std::string>& args) {
  std::vector<const char*> argv = {"orvel"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  Options options;
  const std::string problem = ParseOptions(int(argv.size()), argv.data(), options).reason;
  if (!problem.empty()) return Failure(problem, kExitUsage);
  return options.Batch() ? RunBatch(options) : RunFile(options);
}

TEST(RunLibrary, MakesWhatTheCommandMakes) {
  const struct {
    std::vector<std::string> args;
    std::string output;  // -o, in a folder of each one's own
  } kCases[] = {
      {{"render", "--size", "40x30", "--seed", "9", "-q"}, "a.png"},
      {{"difference", "--size", "33x17", "--mode", "rgb", "--depth", "16", "--seed", "4", "-q"}, "a.tif"},
      {{"render", "--count", "2", "--size", "20x20", "--seed", "3", "-q"}, "%n.png"},
  };
  for (const auto& [args, output] : kCases) {
    // Two folders let both sides use the same output names without meeting.
    ScratchDir library, command;
    std::vector<std::string> libraryArgs = args, commandArgs = args;
    libraryArgs.insert(libraryArgs.end(), {"-o", library.Path(output)});
    commandArgs.insert(commandArgs.end(), {"-o", command.Path(output)});
    const Status status = RunParsed(libraryArgs);
    EXPECT_FALSE(status.failed()) << status.message;
    ASSERT_EQ(RunOrvel(commandArgs).status, 0);
    // Without this, two empty folders would agree and the loop below would compare nothing. Equal
    // lists of names then allow each file to be compared with its namesake.
    ASSERT_FALSE(library.Names().empty());
    ASSERT_EQ(library.Names(), command.Names());
    for (const std::string& name : library.Names()) {
      EXPECT_EQ(ReadBytes(library.Path(name)), ReadBytes(command.Path(name))) << name;
    }
  }
}

// The missing folder shows only when the run tries to write and gives kExitFailure; the other two
// contradict themselves on the command line and give kExitUsage.
TEST(RunLibrary, AnswersAFailureWithItsExitStatus) {
  ScratchDir dir;
  const struct {
    std::vector<std::string> args;
    int exitStatus;
    const char* message;
  } kCases[] = {
      {{"render", "--size", "8x8", "-o", dir.Path("no/such/folder/a.png")}, kExitFailure, "no/such/folder"},
      {{"render", "--size", "8x8", "--mode", "cmyk", "-o", dir.Path("a.png")}, kExitUsage, "PNG cannot hold cmyk"},
      {{"render", "--count", "2", "--size", "8x8", "-o", dir.Path("a.png")}, kExitUsage, "names one file"},
  };
  for (const auto& [args, exitStatus, message] : kCases) {
    const Status status = RunParsed(args);
    EXPECT_EQ(status.exitStatus, exitStatus) << status.message;
    EXPECT_NE(status.message.find(message), std::string::npos) << status.message;
  }
  // No refused run may leave a file behind, not even a partial one.
  EXPECT_EQ(dir.Names(), std::vector<std::string>{});
}

}  // namespace
