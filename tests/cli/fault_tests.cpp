// Every input/output call of a run failed in turn (the io_faults library,
// preloaded): each run either succeeds with the very file a clean run writes,
// or fails with one line, leaving the target and the folder as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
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

// The environment that loads the fault library into the command. A sanitizer
// runtime would refuse to come second without being told.
std::vector<std::string> FaultEnvironment(const std::string& extra) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  std::vector<std::string> env = {std::string("LD_PRELOAD=") + ORVEL_IO_FAULTS,
                                  std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":verify_asan_link_order=0"};
  if (!extra.empty()) env.push_back(extra);
  return env;
}

TEST(Faults, EveryFailedCallFailsTheRunCleanlyOrChangesNothing) {
  const FaultCase cases[] = {
      {"png", {"render", "--size", "64x48", "--seed", "7"}, "out.png"},
      {"png synced", {"render", "--size", "64x48", "--seed", "7", "--sync"}, "out.png"},
      {"png from an input", {"difference", "@/in.png", "--seed", "3"}, "out.png"},
      {"png with a recording",
       {"render", "--size", "64x48", "--seed", "7", "--record", "@/run.rec"},
       "out.png",
       "run.rec"},
      {"tiff", {"render", "--size", "64x48", "--seed", "7"}, "out.tif"},
      {"tiff deflate", {"render", "--size", "64x48", "--seed", "7", "--compress", "deflate"}, "out.tif"},
      // Exif and GPS directories written before the image's.
      {"tiff with exif", {"difference", ORVEL_FUZZ_CORPUS "/fuzz_png/exif-and-text.png", "--seed", "3"}, "out.tif"},
      {"jpeg", {"render", "--size", "64x48", "--seed", "7"}, "out.jpg"},
      {"webp", {"render", "--size", "64x48", "--seed", "7"}, "out.webp"},
      {"netpbm", {"render", "--size", "64x48", "--seed", "7"}, "out.pgm"},
      // PAM holds the recipe as header comments.
      {"pam from an input", {"difference", "@/in.png", "--seed", "3"}, "out.pam"},
      {"openexr", {"render", "--size", "64x48", "--seed", "7", "--depth", "32"}, "out.exr"},
  };
  const std::string oldTarget = "what the target held before", oldRecord = "what the recording held before";
  for (const FaultCase& c : cases) {
    for (const char* naming : {"", "ORVEL_FAULT_NO_TMPFILE=1"}) {
      SCOPED_TRACE(std::string(c.name) + (*naming ? ", named temporary files" : ""));
      ScratchDir dir;
      ASSERT_EQ(RunOrvel({"render", "--size", "40x30", "--seed", "1", "-o", dir.Path("in.png")}).status, 0);
      std::vector<std::string> args = InFolder(c.args, dir);
      args.insert(args.end(), {"-o", dir.Path(c.target)});

      // A clean run, counting the calls, gives the file every run that
      // succeeds must write.
      std::vector<std::string> env = FaultEnvironment(naming);
      env.push_back("ORVEL_FAULT_COUNT=" + dir.Path("calls"));
      const auto clean = RunOrvel(args, env);
      ASSERT_EQ(clean.status, 0) << clean.err;
      const std::string expected = clitest::ReadBytes(dir.Path(c.target));
      const int calls = std::atoi(clitest::ReadBytes(dir.Path("calls")).c_str());
      ASSERT_GT(calls, 0);
      std::remove(dir.Path("calls").c_str());

      for (int n = 1; n <= calls; ++n) {
        SCOPED_TRACE("call " + std::to_string(n) + " of " + std::to_string(calls) + " fails");
        clitest::WriteBytes(dir.Path(c.target), oldTarget);
        if (c.record) clitest::WriteBytes(dir.Path(c.record), oldRecord);
        const std::vector<std::string> names = dir.Names();
        std::vector<std::string> faulty = FaultEnvironment(naming);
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
  }
}

}  // namespace
