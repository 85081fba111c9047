// Helpers for the command's tests: a scratch folder, running the command,
// reading files and making pictures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "files/image_files.h"
#include "files/picture.h"

namespace clitest {

// A fresh folder, removed with everything in it at destruction.
struct ScratchDir {
  ScratchDir();
  ~ScratchDir();
  std::string Path(const std::string& name) const { return path + "/" + name; }
  std::vector<std::string> Names() const;  // what the folder holds, sorted
  static std::vector<std::string> NamesIn(const std::string& folder);
  std::string path;
};

// Words as the array of C strings, ended by a null pointer, that exec and
// posix_spawn take (argv, envp). Neither copied nor moved, so that the
// pointers stay on the words.
struct CStrings {
  explicit CStrings(std::vector<std::string> list);
  CStrings(const CStrings&) = delete;
  CStrings& operator=(const CStrings&) = delete;
  std::vector<std::string> words;
  std::vector<char*> pointers;  // into words, then nullptr
};

// The command line of orvel with these arguments.
std::vector<std::string> OrvelLine(const std::vector<std::string>& args);

struct CommandResult {
  int status = -1;  // exit code, or 128 + signal
  std::string out, err;
  std::uint64_t peakBytes = 0;  // RunOrvelMeasured: the most memory the command held at once
};

// Runs the orvel command with these arguments; environment additions as
// NAME=VALUE (each replaces the variable of its name); standard input from
// that file; in that folder (empty: this process's).
CommandResult RunOrvel(const std::vector<std::string>& args, const std::vector<std::string>& environment = {},
                       const std::string& standardInput = "/dev/null", const std::string& folder = "");

// Runs the command with standard output a pipe, or a socket with `socket`,
// read to its end.
CommandResult RunOrvelIntoStream(const std::vector<std::string>& args, bool socket);

// RunOrvel, measuring the command's peak memory too.
CommandResult RunOrvelMeasured(const std::vector<std::string>& args, const std::vector<std::string>& environment = {},
                               const std::string& standardInput = "/dev/null");

// Starts the command with standard input from /dev/null and standard output
// and error into these files, with environment additions as RunOrvel; answers its process id (-1 if it did not start).
int StartOrvel(const std::vector<std::string>& args, const std::string& standardOutput,
               const std::string& standardError, const std::vector<std::string>& environment = {});
// Waits up to `seconds` for the process's end: its exit status (128 +
// signal), or -1 if it is still running.
int WaitUpTo(int pid, double seconds);

// Writes the picture in the format its name says; answers "" or the reason.
std::string WritePictureFile(const std::string& path, const orvel::Picture& picture,
                             const orvel::WriteOptions& options = {});

// Whether the process holds a file open in the folder, named or not.
bool HoldsFileIn(int pid, const std::string& folder);

// The command with stderr on a terminal, as in an interactive shell.
struct TerminalRun {
  int pid = -1;
  int master = -1;
  std::string seen;  // what it wrote to the terminal so far
};
TerminalRun StartOnTerminal(const std::vector<std::string>& args, const std::string& standardOutput = "/dev/null");
// Reads the terminal until `text` shows or `seconds` pass; true if it showed.
bool ReadUntil(TerminalRun& run, const std::string& text, int seconds);
// Waits for the command's end; answers its exit status (-1 if it was killed).
int Finish(TerminalRun& run);

std::string ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::string& bytes);
bool Exists(const std::string& path);

// A picture with pseudo-random samples over each depth's whole range (16
// bits: odd values too; float: a little beyond 0..1).
orvel::Picture RandomPicture(orvel::Mode mode, std::int32_t modePlanes, std::int32_t extras, std::int32_t width,
                             std::int32_t height, std::int32_t bits, std::uint32_t seed);

// Empty when both hold the same samples; else where they first differ.
std::string CompareSamples(const orvel::Picture& expected, const orvel::Picture& actual);

}  // namespace clitest
