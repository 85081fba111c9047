// Where the output goes: what a replaced file keeps and loses, links at the
// target, long names, and what a killed run leaves behind.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "test_support.h"

// POSIX leaves it to the program to declare this. The killed-run test hands it to posix_spawn so
// that the command gets this process's environment.
extern char** environ;

namespace {

using clitest::RunOrvel;
using clitest::ScratchDir;

// The parts of lstat's answer the cases compare. The defaults stand for a name that is not there.
struct Stat {
  bool exists = false, link = false;
  mode_t mode = 0;
  uid_t uid = 0;
  gid_t gid = 0;
};

// Uses lstat, so a link is described itself and not what it points to; the cases need that to tell
// a kept link from one replaced by a file.
Stat LinkStat(const std::string& path) {
  struct stat info {};
  Stat s;
  if (lstat(path.c_str(), &info) != 0) return s;
  // The 07777 mask drops the file type bits but keeps setuid, setgid and sticky, so a mode of 0751
  // also proves that those three are off.
  s = {true, S_ISLNK(info.st_mode), info.st_mode & 07777, info.st_uid, info.st_gid};
  return s;
}

// rfind with position 0 can match only at the start, so this is a prefix test that does not search
// the whole file.
bool IsPng(const std::string& path) { return clitest::ReadBytes(path).rfind("\x89PNG", 0) == 0; }

// The link's own text, not resolved. readlink adds no ending zero, so the string is built from the
// returned length; an error gives an empty string.
std::string LinkText(const std::string& path) {
  char text[4096];
  const ssize_t n = readlink(path.c_str(), text, sizeof text);
  return n > 0 ? std::string(text, std::size_t(n)) : "";
}

// One row of the table below. For each, the loop calls prepare on a fresh folder, runs the command
// with target as its output, then calls check on the same folder.
struct OutputCase {
  const char* name;
  std::string target;                              // the name -o gives, in the scratch folder
  std::function<void(const ScratchDir&)> prepare;  // what is there before the run
  std::function<void(const ScratchDir&)> check;    // what must be there after it
};

TEST(Output, ReplacesWhatTheTargetNames) {
  // Only root may give a file to another user, so the ownership case sets and expects foreign ids
  // as root, and the process's own ids otherwise.
  const bool root = geteuid() == 0;
  // 251 letters and the 4 of ".png" make 255, the longest name common Linux file systems take. An
  // output first written under a longer name made from this one would fail.
  const std::string longName = std::string(251, 'n') + ".png";  // 255 bytes
  const OutputCase cases[] = {
      {"a replaced file loses setuid and setgid, keeps the rest of its mode", "old.png",
       [](const ScratchDir& d) {
         clitest::WriteBytes(d.Path("old.png"), "old");
         // 06751 is setuid (04000) and setgid (02000) over 0751. chmod sets it exactly, where a
         // mode given at creation would be cut by the umask.
         chmod(d.Path("old.png").c_str(), 06751);
       },
       [](const ScratchDir& d) { EXPECT_EQ(LinkStat(d.Path("old.png")).mode, 0751u); }},
      {"a replaced file keeps its owner and group where the process may set them", "owned.png",
       [root](const ScratchDir& d) {
         clitest::WriteBytes(d.Path("owned.png"), "old");
         if (root) {
           // The ids are plain numbers and need no matching account. They differ from each other,
           // so a swapped user and group would show.
           EXPECT_EQ(chown(d.Path("owned.png").c_str(), 4321, 8765), 0);
         }
       },
       [root](const ScratchDir& d) {
         const Stat s = LinkStat(d.Path("owned.png"));
         EXPECT_EQ(s.uid, root ? 4321u : geteuid());
         EXPECT_EQ(s.gid, root ? 8765u : getegid());
       }},
      {"a link at the target stays and its file is replaced, in that file's folder", "link.png",
       [](const ScratchDir& d) {
         mkdir(d.Path("real").c_str(), 0755);
         clitest::WriteBytes(d.Path("real/pic.png"), "old");
         // The link text is relative, so it is resolved from the folder the link is in, not from
         // the directory the command runs in.
         EXPECT_EQ(symlink("real/pic.png", d.Path("link.png").c_str()), 0);
       },
       [](const ScratchDir& d) {
         EXPECT_TRUE(LinkStat(d.Path("link.png")).link);
         EXPECT_EQ(LinkText(d.Path("link.png")), "real/pic.png");
         EXPECT_TRUE(IsPng(d.Path("real/pic.png")));
         // Exact listings of both folders also catch a temporary file left beside the link or
         // beside the picture.
         EXPECT_EQ(d.Names(), (std::vector<std::string>{"link.png", "real"}));
         EXPECT_EQ(ScratchDir::NamesIn(d.Path("real")), std::vector<std::string>{"pic.png"});
       }},
      {"a link to a file not there yet makes that file", "dangling.png",
       [](const ScratchDir& d) {
         mkdir(d.Path("real").c_str(), 0755);
         // Here the link text is an absolute path, and the folder exists while the file does not,
         // so the command has to create the file through the link.
         EXPECT_EQ(symlink(d.Path("real/new.png").c_str(), d.Path("dangling.png").c_str()), 0);
       },
       [](const ScratchDir& d) {
         EXPECT_TRUE(LinkStat(d.Path("dangling.png")).link);
         EXPECT_TRUE(IsPng(d.Path("real/new.png")));
       }},
      {"a name of 255 bytes", longName, [](const ScratchDir&) {},
       [longName](const ScratchDir& d) {
         // The listing that follows must hold this one name alone, so neither a shortened name nor
         // a leftover passes.
         EXPECT_TRUE(IsPng(d.Path(longName)));
         EXPECT_EQ(d.Names(), std::vector<std::string>{longName});
       }},
  };
  for (const OutputCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    c.prepare(dir);
    const auto run = RunOrvel({"render", "--size", "16x16", "--seed", "1", "-o", dir.Path(c.target)});
    // A failed run ends the whole test here, since the checks would only report what follows from
    // it.
    ASSERT_EQ(run.status, 0) << run.err;
    c.check(dir);
  }
}

TEST(Output, AFullDiskSaysSo) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  ScratchDir dir;
  const std::string full = dir.Path("full");
  mkdir(full.c_str(), 0755);
  // The tmpfs holds 64 KiB, while the picture has a million pixels, so the write runs out of room
  // partway. Where mounting is refused, as in many containers, the test is skipped.
  if (mount("tmpfs", full.c_str(), "tmpfs", 0, "size=64k") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
  const std::vector<std::string> cases[] = {
      {"-o", full + "/x.png"},
      {"-o", full + "/x.tif"},
      {"-o", full + "/x.tif", "--compress", "lzw"},
  };
  // The checks in this loop are EXPECT, not ASSERT, so a failing case cannot leave the test before
  // the unmount below.
  for (const auto& output : cases) {
    std::vector<std::string> args = {"render", "--size", "1000x1000", "-q"};
    args.insert(args.end(), output.begin(), output.end());
    const auto run = RunOrvel(args);
    EXPECT_EQ(run.status, 1) << output[1];
    // The system's own text for ENOSPC has to reach the user, not just a general write failure.
    EXPECT_NE(run.err.find("No space left on device"), std::string::npos) << run.err;
    // A partly written output must be gone as well, or it would pass for a picture.
    EXPECT_TRUE(ScratchDir::NamesIn(full).empty()) << output[1];
  }
  // MNT_DETACH takes the mount out of the tree at once, even if something still has it open, so
  // the scratch folder is an ordinary folder again.
  umount2(full.c_str(), MNT_DETACH);
}

// A named pipe (or a device) at the target is written into, as standard
// output is, never replaced by a file; the picture and the recording alike.
TEST(Output, AFifoAtTheTargetIsWrittenIntoNotReplaced) {
  ScratchDir dir;
  // The fixed seed makes the plain and the piped run produce the same bytes. The format is given
  // because the pipe's name has no extension to tell it.
  const std::vector<std::string> run = {"render", "--size", "16x12", "--seed", "4", "--format", "png"};
  std::vector<std::string> plain = run;
  plain.insert(plain.end(), {"-o", dir.Path("plain.png"), "--record", dir.Path("plain.rec")});
  ASSERT_EQ(RunOrvel(plain).status, 0);
  for (const char* name : {"picture", "recording"}) {
    ASSERT_EQ(mkfifo(dir.Path(name).c_str(), 0600), 0);
  }
  // Readers already there, without waiting: the files are small enough for
  // the pipes' buffers, so the command never waits for them to read.
  int readers[2];
  for (int i = 0; i < 2; ++i) {
    // O_NONBLOCK lets a read-only open of a FIFO return with no writer present. With a reader in
    // place, the command's own open for writing does not block either.
    readers[i] = open(dir.Path(i == 0 ? "picture" : "recording").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(readers[i], 0);
  }
  std::vector<std::string> piped = run;
  piped.insert(piped.end(), {"-o", dir.Path("picture"), "--record", dir.Path("recording")});
  const auto result = RunOrvel(piped);
  std::string got[2];
  for (int i = 0; i < 2; ++i) {
    char buffer[4096];
    // The command has ended, so its bytes wait in the pipe. The loop stops at 0, when the pipe is
    // empty with no writer left, and on an error.
    for (ssize_t n; (n = read(readers[i], buffer, sizeof buffer)) > 0;) got[i].append(buffer, std::size_t(n));
    close(readers[i]);
  }
  const std::string& picture = got[0];
  const std::string& recording = got[1];
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(picture, clitest::ReadBytes(dir.Path("plain.png")));
  EXPECT_EQ(recording, clitest::ReadBytes(dir.Path("plain.rec")));
  for (const char* name : {"picture", "recording"}) {
    struct stat info {};
    // lstat looks at the name itself, so a regular file moved over the pipe would be seen here
    // even if the bytes above were right.
    ASSERT_EQ(lstat(dir.Path(name).c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode)) << name;
  }
}

// A name that leads to a pipe, a socket or a terminal through links the
// kernel follows (/dev/stdout is /proc/self/fd/1, whose link reads
// "pipe:[1234]") is written in place; the seed then goes to standard error.
TEST(Output, NamesOfStandardOutputWriteIntoWhatItIs) {
  ScratchDir dir;
  const std::vector<std::string> run = {"render", "--size", "16x12", "--seed", "4", "--format", "png"};
  std::vector<std::string> plain = run;
  plain.insert(plain.end(), {"-o", dir.Path("plain.png")});
  ASSERT_EQ(RunOrvel(plain).status, 0);
  const std::string expected = clitest::ReadBytes(dir.Path("plain.png"));
  // A socket gets its own round because Linux does not let one be opened again through
  // /proc/self/fd, while a pipe can be.
  for (const bool socket : {false, true}) {
    for (const char* name : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
      SCOPED_TRACE(std::string(name) + (socket ? " over a socket" : " over a pipe"));
      std::vector<std::string> args = run;
      args.insert(args.end(), {"-o", name});
      const auto result = clitest::RunOrvelIntoStream(args, socket);
      EXPECT_EQ(result.status, 0) << result.err;
      // Exact equality shows that no seed line is mixed into the picture.
      EXPECT_EQ(result.out, expected);
      EXPECT_EQ(result.err, "seed 4\n");
    }
  }
  std::vector<std::string> record = run;
  // Here the recording goes to standard output and the picture to a file. With -q no seed line is
  // printed, so the recording's header must be the very first bytes.
  record.insert(record.end(), {"-q", "-o", dir.Path("r.png"), "--record", "/dev/stdout"});
  const auto recorded = clitest::RunOrvelIntoStream(record, false);
  EXPECT_EQ(recorded.status, 0) << recorded.err;
  EXPECT_EQ(recorded.out.rfind("orvel-recording 2\n", 0), 0u) << recorded.out;
}

TEST(Output, AKilledRunLeavesNothing) {
  ScratchDir dir;
  // The large size and the highest compression level keep the command busy long enough to be
  // caught while its output is open.
  const clitest::CStrings argv(
      clitest::OrvelLine({"render", "--size", "8192x8192", "--png-level", "9", "-q", "-o", dir.Path("big.png")}));
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv.pointers[0], nullptr, nullptr, argv.pointers.data(), environ), 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  bool writing = false;
  // Polls every 5 ms for up to 120 seconds. The check is made before the clock is read, so writing
  // holds the latest answer when the loop ends.
  while (!(writing = clitest::HoldsFileIn(pid, dir.path)) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(writing) << "the output was never opened";
  // SIGKILL cannot be caught, so no cleanup code of the command runs; whatever it has named in the
  // folder by now would stay.
  kill(pid, SIGKILL);
  int status = 0;
  // Waiting first makes sure the process is gone and its files are closed before the folder is
  // listed, and leaves no zombie.
  waitpid(pid, &status, 0);
  // The message is built only when the check fails, so front() is not called on an empty list.
  EXPECT_TRUE(dir.Names().empty()) << "left behind: " << dir.Names().front();
}

}  // namespace
