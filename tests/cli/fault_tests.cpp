// Every input/output call and every large allocation of a run failed in
// turn (the io_faults library, preloaded): each run either succeeds with the
// very file a clean run writes, or fails with one line, leaving the target
// and the folder as they were.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace {

using clitest::RunOrvel;
using clitest::ScratchDir;

struct FaultCase {
  const char* name;
  std::vector<std::string> args;  // "@" stands for the scratch folder
  const char* target;             // the file -o names
  const char* record = nullptr;   // the recording --record names, if any
};

std::vector<std::string> InFolder(const std::vector<std::string>& args, const ScratchDir& dir) {
  std::vector<std::string> out;
  for (const std::string& a : args) out.push_back(a.rfind("@/", 0) == 0 ? dir.Path(a.substr(2)) : a);
  return out;
}

// The setting that fails large allocations instead of input/output calls.
constexpr const char* kMemory = "memory";

// The environment that loads the fault library into the command. A sanitizer
// runtime would refuse to come second without being told.
std::vector<std::string> FaultEnvironment(const std::string& extra) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  const bool memory = extra == kMemory;
  std::vector<std::string> env = {std::string("LD_PRELOAD=") + (memory ? ORVEL_MEMORY_FAULTS : ORVEL_IO_FAULTS),
                                  std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":verify_asan_link_order=0"};
  if (!extra.empty() && !memory) env.push_back(extra);
  return env;
}

// Each format once, a run from an input, one with a recording beside the
// picture and one synced; new canvases of this size.
std::vector<FaultCase> Cases(const std::string& size) {
  return {
      {"png", {"render", "--size", size, "--seed", "7"}, "out.png"},
      {"png synced", {"render", "--size", size, "--seed", "7", "--sync"}, "out.png"},
      {"png from an input", {"difference", "@/in.png", "--seed", "3"}, "out.png"},
      {"png with a recording",
       {"render", "--size", size, "--seed", "7", "--record", "@/run.rec"},
       "out.png",
       "run.rec"},
      {"tiff", {"render", "--size", size, "--seed", "7"}, "out.tif"},
      {"tiff deflate", {"render", "--size", size, "--seed", "7", "--compress", "deflate"}, "out.tif"},
      // Exif and GPS directories written before the image's.
      {"tiff with exif", {"difference", ORVEL_FUZZ_CORPUS "/fuzz_png/exif-and-text.png", "--seed", "3"}, "out.tif"},
      {"jpeg", {"render", "--size", size, "--seed", "7"}, "out.jpg"},
      {"webp", {"render", "--size", size, "--seed", "7"}, "out.webp"},
      {"netpbm", {"render", "--size", size, "--seed", "7"}, "out.pgm"},
      // PAM holds the recipe as header comments.
      {"pam from an input", {"difference", "@/in.png", "--seed", "3"}, "out.pam"},
      {"openexr", {"render", "--size", size, "--seed", "7", "--depth", "32"}, "out.exr"},
  };
}

// Runs the case once clean, counting the calls, then once for each call with
// that call failed. `mode`: kMemory, or a setting of the input/output
// fault library.
void FailEachCallInTurn(const FaultCase& c, const std::string& size, const std::string& mode) {
  const std::string oldTarget = "what the target held before", oldRecord = "what the recording held before";
  ScratchDir dir;
  ASSERT_EQ(RunOrvel({"render", "--size", size, "--seed", "1", "-o", dir.Path("in.png")}).status, 0);
  std::vector<std::string> args = InFolder(c.args, dir);
  args.insert(args.end(), {"-o", dir.Path(c.target)});

  // The clean run gives the file every run that succeeds must write.
  std::vector<std::string> env = FaultEnvironment(mode);
  env.push_back("ORVEL_FAULT_COUNT=" + dir.Path("calls"));
  const auto clean = RunOrvel(args, env);
  ASSERT_EQ(clean.status, 0) << clean.err;
  const std::string expected = clitest::ReadBytes(dir.Path(c.target));
  const int calls = std::atoi(clitest::ReadBytes(dir.Path("calls")).c_str());
  std::remove(dir.Path("calls").c_str());

  for (int n = 1; n <= calls; ++n) {
    SCOPED_TRACE("call " + std::to_string(n) + " of " + std::to_string(calls) + " fails");
    clitest::WriteBytes(dir.Path(c.target), oldTarget);
    if (c.record) clitest::WriteBytes(dir.Path(c.record), oldRecord);
    const std::vector<std::string> names = dir.Names();
    std::vector<std::string> faulty = FaultEnvironment(mode);
    faulty.push_back("ORVEL_FAULT_AT=" + std::to_string(n));
    const auto failed = RunOrvel(args, faulty);
    if (failed.status == 0) {
      EXPECT_EQ(clitest::ReadBytes(dir.Path(c.target)), expected);
    } else {
      EXPECT_EQ(failed.status, 1) << failed.err;
      EXPECT_EQ(failed.err.rfind("orvel: ", 0), 0u) << failed.err;
      EXPECT_EQ(std::count(failed.err.begin(), failed.err.end(), '\n'), 1) << failed.err;
      EXPECT_EQ(clitest::ReadBytes(dir.Path(c.target)), oldTarget) << failed.err;
      if (c.record) {
        EXPECT_EQ(clitest::ReadBytes(dir.Path(c.record)), oldRecord) << failed.err;
      }
    }
    EXPECT_EQ(dir.Names(), names) << failed.err;
  }
}

TEST(Faults, EachInputOutputCallFailedInTurn) {
  for (const FaultCase& c : Cases("64x48")) {
    for (const char* naming : {"", "ORVEL_FAULT_NO_TMPFILE=1"}) {
      SCOPED_TRACE(std::string(c.name) + (*naming ? ", named temporary files" : ""));
      FailEachCallInTurn(c, "64x48", naming);
    }
  }
}

// Large allocations: the pictures, the bands and the libraries' buffers.
// A sanitizer's allocator cannot be stood in for.
TEST(Faults, EachLargeAllocationFailedInTurn) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's allocator is in use";
#endif
  for (const FaultCase& c : Cases("320x240")) {
    SCOPED_TRACE(c.name);
    FailEachCallInTurn(c, "320x240", kMemory);
  }
}

// Where the file system has no unnamed files, every named temporary file is
// removed on a stop, however many a batch holds at once: here the first
// file's output is a FIFO nobody reads, so the others wait, written, to go
// in place after it.
TEST(Faults, EveryNamedTemporaryFileGoesOnAStop) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the thread sanitizer hands a signal over only once a thread leaves a blocking call, and here "
                  "every thread waits";
#endif
  ScratchDir dir;
  ASSERT_EQ(mkdir(dir.Path("out").c_str(), 0700), 0);
  ASSERT_EQ(mkfifo(dir.Path("out/clouds-0001.png").c_str(), 0600), 0);
  std::vector<std::string> env = FaultEnvironment("ORVEL_FAULT_NO_TMPFILE=1");
  const int pid = clitest::StartOrvel(
      {"render", "--size", "8x8", "--count", "100", "--jobs", "100", "--seed", "1", "--output-dir", dir.Path("out")},
      dir.Path("stdout"), dir.Path("stderr"), env);
  ASSERT_GT(pid, 0);
  const auto temporary = [&dir] {
    std::size_t count = 0;
    for (const std::string& name : ScratchDir::NamesIn(dir.Path("out"))) count += name.rfind(".orvel-", 0) == 0;
    return count;
  };
  for (int waited = 0; waited < 1000 && temporary() < 99; ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(temporary(), 99u);
  kill(pid, SIGINT);
  kill(pid, SIGINT);
  if (clitest::WaitUpTo(pid, 10) < 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  EXPECT_EQ(ScratchDir::NamesIn(dir.Path("out")), std::vector<std::string>{"clouds-0001.png"});
}

}  // namespace
