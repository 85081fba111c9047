/*
 * Runs the orvel command as a child process for the tests, and makes, writes and compares the
 * pictures they feed it. A run turns the arguments into a null-ended argv, sets the child's
 * standard streams through file actions, spawns it and decodes its wait status. RunOrvel,
 * RunOrvelMeasured and RunOrvelIntoStream block and return a finished result, the first two
 * through files in a scratch folder, the last by draining a pipe or socket. StartOrvel returns at
 * once and leaves the child to be collected by WaitUpTo. StartOnTerminal is followed by ReadUntil
 * as often as wanted, and then by Finish, which collects the child and closes the terminal.
 */
#include "test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

extern char** environ;

namespace clitest {

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "orvel-cli-XXXXXX").string();
  // mkdtemp writes the chosen letters over the six X's in place, so it needs a writable buffer
  // with its own terminating null.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  path = mkdtemp(name.data());
}

ScratchDir::~ScratchDir() {
  // With an error code remove_all reports failure instead of throwing; an exception leaving a
  // destructor would end the test program.
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

std::vector<std::string> ScratchDir::Names() const { return NamesIn(path); }

std::vector<std::string> ScratchDir::NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  // A directory iterator gives entries in no set order; sorting lets tests compare against a fixed
  // list.
  std::sort(names.begin(), names.end());
  return names;
}

CStrings::CStrings(std::vector<std::string> list) : words(std::move(list)) {
  // The pointers are taken once words has its final size. Growing it later would move the strings,
  // and short ones keep their characters inside the string object, so the pointers would dangle.
  for (std::string& w : words) pointers.push_back(w.data());
  pointers.push_back(nullptr);
}

std::vector<std::string> OrvelLine(const std::vector<std::string>& args) {
  std::vector<std::string> line = {ORVEL_COMMAND};
  line.insert(line.end(), args.begin(), args.end());
  return line;
}

namespace {

// This process's environment with the additions, each replacing the
// variable of its name.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& additions) {
  std::vector<std::string> text;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    // The '=' stays in the name so that only whole names match: "PATH=" replaces PATH but leaves
    // PATHS alone. An entry without '=' gives npos + 1 = 0, an empty name, which matches any
    // addition.
    const std::string name = entry.substr(0, entry.find('=') + 1);
    const bool replaced = std::any_of(additions.begin(), additions.end(),
                                      [&](const std::string& added) { return added.rfind(name, 0) == 0; });
    if (!replaced) text.push_back(entry);
  }
  text.insert(text.end(), additions.begin(), additions.end());
  return text;
}

// Runs the command after `argvText` (a program that runs it, or none), in
// `folder` unless it is empty.
CommandResult RunCommand(std::vector<std::string> argvText, const std::vector<std::string>& args,
                         const std::vector<std::string>& environment, const std::string& standardInput,
                         const std::string& folder, const ScratchDir& capture) {
  // The caller owns the capture folder, since it may have files of its own to read there after the
  // run.
  const std::string outPath = capture.Path("out"), errPath = capture.Path("err");
  const std::vector<std::string> line = OrvelLine(args);
  argvText.insert(argvText.end(), line.begin(), line.end());
  // Both arrays are named locals because posix_spawn reads them through bare pointers; they have
  // to live until it returns.
  const CStrings argv(std::move(argvText));
  const CStrings envp(EnvironmentWith(environment));

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, standardInput.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // File actions run in the order added. Coming after the opens, the change of folder leaves a
  // relative standardInput resolved from this process's folder, while a relative program path
  // would be resolved from the new one.
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t pid = 0;
  CommandResult result;
  // posix_spawn returns an error number and does not search PATH, so the first word must be a
  // path. On failure the status keeps its initial -1.
  if (posix_spawn(&pid, argv.pointers[0], &actions, nullptr, argv.pointers.data(), envp.pointers.data()) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    result.err = "cannot start the command";
    return result;
  }
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  // The output files are complete only once the child has ended. As they are files, a child with
  // much output cannot block on a full pipe during this wait.
  waitpid(pid, &status, 0);
  // An exit with 3 gives 3; a death by signal 9 gives 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = ReadBytes(outPath);
  result.err = ReadBytes(errPath);
  return result;
}

}  // namespace

CommandResult RunOrvel(const std::vector<std::string>& args, const std::vector<std::string>& environment,
                       const std::string& standardInput, const std::string& folder) {
  ScratchDir capture;
  return RunCommand({}, args, environment, standardInput, folder, capture);
}

CommandResult RunOrvelMeasured(const std::vector<std::string>& args, const std::vector<std::string>& environment,
                               const std::string& standardInput) {
  ScratchDir capture;
  // A sanitizer's quarantine keeps what is freed for a while: the peak would
  // be the sanitizer's, not the command's.
  const char* asan = std::getenv("ASAN_OPTIONS");
  std::vector<std::string> measured = environment;
  // Options already set are kept and ours comes last, so that it wins: "detect_leaks=0" becomes
  // "detect_leaks=0:quarantine_size_mb=0".
  measured.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":quarantine_size_mb=0");
  CommandResult result =
      RunCommand({ORVEL_PEAK_MEMORY, capture.Path("peak")}, args, measured, standardInput, "", capture);
  // The leading 0 makes an empty or absent file read as 0, where stoull would throw; it does not
  // change a number. The shift turns KiB into bytes: "2048" gives 2097152.
  result.peakBytes = std::stoull("0" + ReadBytes(capture.Path("peak"))) << 10;
  return result;
}

CommandResult RunOrvelIntoStream(const std::vector<std::string>& args, bool socket) {
  ScratchDir capture;
  const std::string errPath = capture.Path("err");
  const CStrings argv(OrvelLine(args));
  CommandResult result;
  int ends[2] = {-1, -1};
  // Close-on-exec keeps both original ends out of the child. The copy that dup2 puts on standard
  // output does not carry the flag, so it survives the exec.
  if ((socket ? socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) : pipe2(ends, O_CLOEXEC)) != 0) {
    result.err = "cannot make the stream";
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  const bool started = posix_spawn(&pid, argv.pointers[0], &actions, nullptr, argv.pointers.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  // This process must give up its own writing end first, or the read below would never see the end
  // of the stream.
  close(ends[1]);
  char buffer[65536];
  // Draining comes before waitpid: a child with more output than the stream can hold would
  // otherwise block while we wait for it.
  for (ssize_t n; started && (n = read(ends[0], buffer, sizeof buffer)) > 0;) result.out.append(buffer, std::size_t(n));
  close(ends[0]);
  if (!started) {
    result.err = "cannot start the command";
    return result;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.err = ReadBytes(errPath);
  return result;
}

int StartOrvel(const std::vector<std::string>& args, const std::string& standardOutput,
               const std::string& standardError, const std::vector<std::string>& environment) {
  const CStrings argv(OrvelLine(args));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, standardOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, standardError.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const CStrings envp(EnvironmentWith(environment));
  pid_t pid = -1;
  // After a failed spawn the value of pid is unspecified, so it is set back to -1.
  if (posix_spawn(&pid, argv.pointers[0], &actions, nullptr, argv.pointers.data(), envp.pointers.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

int WaitUpTo(int pid, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    int status = 0;
    // WNOHANG answers 0 while the child runs. Getting its pid also reaps it, so a second call for
    // the same process would use up its time and answer -1.
    if (waitpid(pid, &status, WNOHANG) == pid) {
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // Checked after waitpid, so even with 0 seconds the process is looked at once.
    if (std::chrono::steady_clock::now() > end) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::string WritePictureFile(const std::string& path, const orvel::Picture& picture,
                             const orvel::WriteOptions& options) {
  orvel::FileFormat format = orvel::FileFormat::png;
  // The format is settled before the file is opened, so a name that is refused neither creates nor
  // truncates anything.
  const std::string problem = orvel::FormatFromPath(path, format).reason;
  if (!problem.empty()) return problem;
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  return orvel::WritePicture(fd, path, format, picture, options).reason;
}

bool HoldsFileIn(int pid, const std::string& folder) {
  std::error_code error;
  // Entries here are links to what the process has open. If the folder cannot be opened, as for a
  // process that is gone, the loop has nothing to visit and the answer is false.
  for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    const std::string target = std::filesystem::read_symlink(fd.path(), error).string();
    // The slash keeps "/tmp/a" from matching "/tmp/ab/x". Linux shows a deleted file as its old
    // path plus " (deleted)", which still matches. The folder must be absolute and free of links,
    // as the kernel spells it.
    if (target.rfind(folder + "/", 0) == 0) return true;
  }
  return false;
}

TerminalRun StartOnTerminal(const std::vector<std::string>& args, const std::string& standardOutput) {
  TerminalRun run;
  // O_NOCTTY, here and at the child's open, keeps the terminal from becoming a controlling
  // terminal.
  run.master = posix_openpt(O_RDWR | O_NOCTTY);
  if (run.master < 0 || grantpt(run.master) != 0 || unlockpt(run.master) != 0) return run;
  const std::string terminal = ptsname(run.master);
  const CStrings argv(OrvelLine(args));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, standardOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, terminal.c_str(), O_RDWR | O_NOCTTY, 0);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv.pointers[0], &actions, nullptr, argv.pointers.data(), environ) == 0) run.pid = pid;
  posix_spawn_file_actions_destroy(&actions);
  return run;
}

bool ReadUntil(TerminalRun& run, const std::string& text, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  // The search covers all that was seen so far, so text from an earlier call counts and returns at
  // once.
  while (run.seen.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd wait{run.master, POLLIN, 0};
    // The short timeout brings the loop back to its deadline check while the command is silent.
    if (poll(&wait, 1, 50) <= 0) continue;
    char buffer[256];
    const ssize_t n = read(run.master, buffer, sizeof buffer);
    if (n <= 0) break;  // the command has ended and closed the terminal
    run.seen.append(buffer, std::size_t(n));
  }
  return run.seen.find(text) != std::string::npos;
}

int Finish(TerminalRun& run) {
  int status = 0;
  if (run.pid < 0) return -1;
  waitpid(run.pid, &status, 0);
  // A control byte not expected in the output makes the search run on until the terminal closes or
  // 5 seconds pass.
  ReadUntil(run, "\x01", 5);  // whatever is left, until the terminal closes
  close(run.master);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  // A missing file and an empty one both give "".
  text << file.rdbuf();
  return text.str();
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << bytes;
}

bool Exists(const std::string& path) {
  // The word struct picks the type over the function of the same name. stat follows links, so a
  // dangling link does not exist, while a folder does.
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

orvel::Picture RandomPicture(orvel::Mode mode, std::int32_t modePlanes, std::int32_t extras, std::int32_t width,
                             std::int32_t height, std::int32_t bits, std::uint32_t seed) {
  orvel::Picture p;
  // EXPECT and not ASSERT, because ASSERT returns without a value and this function returns a
  // picture.
  EXPECT_EQ(orvel::MakeCanvas(mode, modePlanes, extras, width, height, bits, p).reason, "");
  // The standard fixes this generator's sequence, so a seed gives the same samples everywhere; the
  // library's distributions would not promise that.
  std::mt19937 random(seed);
  host::Document& d = p.document;
  for (std::int32_t plane = 0; plane < d.planes; ++plane) {
    for (std::int32_t y = 0; y < d.height; ++y) {
      for (std::int32_t x = 0; x < d.width; ++x) {
        if (bits == 8) {
          d.Row(plane, y)[x] = std::uint8_t(random());
        } else if (bits == 16) {
          orvel::Row16(d, plane, y)[x] = std::uint16_t(random());
        } else {
          const float unit = float(random() % 1000000) / 1000000.0f;
          const orvel::PlaneScale scale = orvel::ScaleOf(p, plane);
          // A unit of 0.5 gives chroma 0, lightness 50 and otherwise 0.5; a unit of 0 gives -128,
          // 0 and -0.25.
          orvel::RowFloat(d, plane, y)[x] = scale == orvel::PlaneScale::labChroma      ? unit * 256.0f - 128.0f
                                            : scale == orvel::PlaneScale::labLightness ? unit * 100.0f
                                                                                       : unit * 1.5f - 0.25f;
        }
      }
    }
  }
  return p;
}

std::string CompareSamples(const orvel::Picture& expected, const orvel::Picture& actual) {
  const host::Document& e = expected.document;
  const host::Document& a = actual.document;
  std::ostringstream why;
  // Shapes must agree first, since the loops below walk both pictures with the expected one's
  // sizes.
  if (e.width != a.width || e.height != a.height || e.planes != a.planes || e.bitsPerSample != a.bitsPerSample) {
    why << "shape " << a.width << "x" << a.height << "x" << a.planes << "@" << a.bitsPerSample << ", expected "
        << e.width << "x" << e.height << "x" << e.planes << "@" << e.bitsPerSample;
    return why.str();
  }
  if (expected.mode != actual.mode)
    return std::string("mode ") + orvel::ModeName(actual.mode) + ", expected " + orvel::ModeName(expected.mode);
  if (e.colorMode != a.colorMode) return "colour mode code " + std::to_string(a.colorMode);
  const std::size_t rowBytes = std::size_t(e.width) * std::size_t(e.bitsPerSample / 8);
  for (std::int32_t plane = 0; plane < e.planes; ++plane) {
    for (std::int32_t y = 0; y < e.height; ++y) {
      // Rows are compared as bytes over the samples alone: 8 samples of 16 bits are 16 bytes. For
      // floats this is stricter than ==, as 0.0 and -0.0 differ.
      if (std::memcmp(e.Row(plane, y), a.Row(plane, y), rowBytes) != 0) {
        why << "plane " << plane << " row " << y << " differs";
        return why.str();
      }
    }
  }
  return "";
}

}  // namespace clitest
