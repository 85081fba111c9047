/*
 * Writes output to a temporary file and delivers it only once it is complete. OpenPending creates
 * the file, the writer fills and closes it, then CommitPending renames it over the target or, for
 * standard output, copies it out; DiscardPending drops it instead. PendingFile carries the state
 * between these calls: tempPath is set only for a named target, kept only for standard output. An
 * empty string means success.
 */
#include "safe_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace orvel {

namespace {

// "a/b" gives "a", "/b" gives "/" and a bare "b" gives ".", so the result can always be followed
// by a slash and a name.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string OpenStandardOutputPending(PendingFile& pending) {
  const char* folder = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  std::string pattern = std::string(folder && *folder ? folder : "/tmp") + "/.orvel-stdout-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return std::string("cannot make a temporary file for standard output: ") + std::strerror(errno);
  // Nothing needs the name: the file goes when the last descriptor closes.
  unlink(name.data());
  // The writer closes fd, so a second descriptor has to keep the unlinked file alive until it is
  // copied out.
  pending.kept = dup(fd);
  if (pending.kept < 0) {
    // The reason is taken before close, which may change errno.
    const std::string reason = std::strerror(errno);
    close(fd);
    return "cannot make a temporary file for standard output: " + reason;
  }
  pending.fd = fd;
  return "";
}

std::string CopyToStandardOutput(PendingFile& pending) {
  const int in = pending.kept;
  // This function now owns the descriptor; clearing the field keeps a later DiscardPending from
  // closing it again.
  pending.kept = -1;
  std::string problem;
  std::vector<char> buffer(std::size_t(1) << 20);
  off_t at = 0;
  for (;;) {
    // The duplicate shares its file offset with the writer's descriptor, which writing has moved
    // forward, so pread names its own position, starting from 0.
    const ssize_t got = pread(in, buffer.data(), buffer.size(), at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      problem = std::string("cannot read back the temporary file: ") + std::strerror(errno);
      break;
    }
    if (got == 0) break;
    at += got;
    // A write may take only part of the buffer, so the rest is offered again until all of it is
    // out.
    for (ssize_t done = 0; done < got && problem.empty();) {
      const ssize_t n = write(STDOUT_FILENO, buffer.data() + done, std::size_t(got - done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) problem = std::string("cannot write to standard output: ") + std::strerror(errno);
      done += n > 0 ? n : 0;
    }
    if (!problem.empty()) break;
  }
  close(in);
  return problem;
}

}  // namespace

std::string CheckTarget(const std::string& path) {
  if (path == kStandardStream) return "";
  if (path.empty() || path.back() == '/') return "'" + path + "' names a folder, not a file";
  struct stat info {};
  // A failing stat is no problem here, as the target need not exist yet.
  if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return "'" + path + "' is a folder";
  const std::string folder = FolderOf(path);
  if (stat(folder.c_str(), &info) != 0) return "cannot write '" + path + "': " + std::strerror(errno);
  if (!S_ISDIR(info.st_mode)) return "cannot write '" + path + "': '" + folder + "' is not a folder";
  // Creating and renaming the temporary file need write and search permission on the folder,
  // whatever the target's own permissions are.
  if (access(folder.c_str(), W_OK | X_OK) != 0) return "cannot write '" + path + "': " + std::strerror(errno);
  return "";
}

std::string OpenPending(const std::string& finalPath, PendingFile& pending) {
  pending.finalPath = finalPath;
  if (finalPath == kStandardStream) return OpenStandardOutputPending(pending);
  // Being in the target's folder lets rename replace the target in one step; it cannot move a file
  // between file systems.
  std::string pattern = FolderOf(finalPath) + "/." + NameOf(finalPath) + ".orvel-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) return "cannot write '" + finalPath + "': " + std::strerror(errno);
  pending.tempPath = name.data();
  pending.fd = fd;
  struct stat info {};
  mode_t mode = 0;
  if (stat(finalPath.c_str(), &info) == 0) {
    mode = info.st_mode & 07777;
  } else {
    // The mask can only be read by setting it, so it is put back at once. A mask of 022 gives a
    // new file mode 0644.
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  // mkstemp makes a file only its owner can use, so the intended permissions are set explicitly.
  fchmod(fd, mode);
  return "";
}

std::string CommitPending(PendingFile& pending) {
  if (pending.kept >= 0) return CopyToStandardOutput(pending);
  if (rename(pending.tempPath.c_str(), pending.finalPath.c_str()) != 0) {
    // DiscardPending calls unlink, which may overwrite errno.
    const std::string reason = std::strerror(errno);
    DiscardPending(pending);
    return "cannot write '" + pending.finalPath + "': " + reason;
  }
  // With the path cleared, a later DiscardPending has nothing to remove.
  pending.tempPath.clear();
  return "";
}

// Both fields are reset once released, so a repeated call does nothing.
void DiscardPending(PendingFile& pending) {
  if (pending.kept >= 0) close(pending.kept);
  pending.kept = -1;
  if (!pending.tempPath.empty()) unlink(pending.tempPath.c_str());
  pending.tempPath.clear();
}

std::string WriteTextFile(const std::string& path, const std::string& text, bool sync) {
  PendingFile pending;
  std::string problem = OpenPending(path, pending);
  if (!problem.empty()) return problem;
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(pending.fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      problem = "cannot write '" + path + "': " + std::strerror(errno);
      break;
    }
    done += std::size_t(n);
  }
  // The sync comes before the commit, so the contents reach the disk before the target's name
  // points to them.
  if (problem.empty() && sync && fsync(pending.fd) != 0)
    problem = "cannot write '" + path + "': " + std::strerror(errno);
  close(pending.fd);
  pending.fd = -1;
  if (!problem.empty()) {
    DiscardPending(pending);
    return problem;
  }
  return CommitPending(pending);
}

}  // namespace orvel
