#include "files/safe_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <vector>

namespace orvel {

namespace {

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

// The path with the links at its last part followed, as far as they lead
// (a dangling link leads to the file it would create).
std::string FollowLinks(const std::string& path) {
  std::string at = path;
  for (int hop = 0; hop < 40; ++hop) {
    struct stat info {};
    if (lstat(at.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return at;
    std::vector<char> text(PATH_MAX + 1);
    const ssize_t n = readlink(at.c_str(), text.data(), PATH_MAX);
    if (n <= 0) return at;
    const std::string link(text.data(), std::size_t(n));
    at = link[0] == '/' ? link : FolderOf(at) + "/" + link;
  }
  return at;
}

// Named temporary files of the fallback, for a signal handler to remove:
// fixed buffers, as nothing else is safe there. A batch writes many files
// at once, one slot each: slots are added as they are needed, to a list
// that only grows, so that the handler can walk it at any moment; a slot
// whose file is gone is taken again. The mutex keeps the writers apart; the
// flags and links are lock-free atomics, as the handler may run on any
// thread.
struct NamedSlot {
  char path[PATH_MAX];
  std::atomic<int> used{0};
  std::atomic<NamedSlot*> next{nullptr};
};
std::atomic<NamedSlot*> gNamedSlots{nullptr};
std::mutex gNamedMutex;

// Files being put in place, which a stop waits for.
std::atomic<int> gPlacing{0};

void RememberNamed(const std::string& path) {
  if (path.size() >= PATH_MAX) return;
  std::lock_guard lock(gNamedMutex);
  NamedSlot* slot = gNamedSlots.load();
  while (slot && slot->used.load() != 0) slot = slot->next.load();
  if (!slot) {
    slot = new NamedSlot;  // kept for the process's life: the handler may be reading the list
    slot->next.store(gNamedSlots.load());
    gNamedSlots.store(slot, std::memory_order_release);
  }
  std::memcpy(slot->path, path.c_str(), path.size() + 1);
  slot->used.store(1, std::memory_order_release);  // the name before the flag
}

void ForgetNamed(const std::string& path) {
  std::lock_guard lock(gNamedMutex);
  for (NamedSlot* slot = gNamedSlots.load(); slot; slot = slot->next.load()) {
    if (slot->used.load() != 0 && path == slot->path) slot->used.store(0);
  }
}

std::string RandomName() {
  thread_local std::mt19937 rng(std::random_device{}());
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string name = ".orvel-";
  for (int i = 0; i < 8; ++i) name.push_back(kLetters[rng() % (sizeof kLetters - 1)]);
  return name;
}

// Gives an unnamed file a name; fails with EEXIST if the name is taken.
int LinkUnnamed(int fd, const std::string& path) {
  if (linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) return 0;
  if (errno == EEXIST) return EEXIST;
  // Without the capability AT_EMPTY_PATH needs, through the descriptor's link.
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  return errno;
}

// An unnamed file in the folder, or where the file system has none, a
// hidden one with a short name (so that even a 255-byte target name fits).
int OpenUnnamedIn(const std::string& folder, std::string& tempPath) {
  tempPath.clear();
  const int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  std::string pattern = folder + "/.orvel-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int named = mkostemp(name.data(), O_CLOEXEC);
  if (named >= 0) {
    tempPath = name.data();
    RememberNamed(tempPath);
  }
  return named;
}

// Whether the path names what a descriptor of this process has open: the
// same file, however it is reached (/dev/stdout, /proc/self/fd/1, a FIFO's
// name).
bool SameAsDescriptor(const std::string& path, int fd) {
  struct stat named {
  }, held{};
  return stat(path.c_str(), &named) == 0 && fstat(fd, &held) == 0 && named.st_dev == held.st_dev &&
         named.st_ino == held.st_ino;
}

// The FIFO, device or socket a path leads to, opened for writing. The kernel
// follows the links: /dev/stdout leads to /proc/self/fd/1, whose link text
// ("pipe:[1234]") names no file. A socket cannot be opened by name, so what
// is this process's standard output or error is written through that.
int OpenInPlace(const std::string& path) {
  for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
    if (SameAsDescriptor(path, fd)) return fcntl(fd, F_DUPFD_CLOEXEC, 0);
  }
  return open(path.c_str(), O_WRONLY | O_CLOEXEC);
}

// Copies the complete file out: to standard output, or into the FIFO,
// device or socket at the target.
host::Problem CopyOut(PendingFile& pending) {
  const bool standardOutput = pending.finalPath == kStandardStream;
  const std::string where = standardOutput ? "standard output" : "'" + pending.finalPath + "'";
  const int out = standardOutput ? STDOUT_FILENO : OpenInPlace(pending.finalPath);
  if (out < 0) return "cannot write to " + where + ": " + std::strerror(errno);
  const int in = pending.kept;
  pending.kept = -1;
  std::string problem;
  std::vector<char> buffer(std::size_t(1) << 20);
  off_t at = 0;
  for (;;) {
    const ssize_t got = pread(in, buffer.data(), buffer.size(), at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      problem = std::string("cannot read back the temporary file: ") + std::strerror(errno);
      break;
    }
    if (got == 0) break;
    at += got;
    for (ssize_t done = 0; done < got && problem.empty();) {
      const ssize_t n = write(out, buffer.data() + done, std::size_t(got - done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) problem = "cannot write to " + where + ": " + std::strerror(errno);
      done += n > 0 ? n : 0;
    }
    if (!problem.empty()) break;
  }
  close(in);
  if (!standardOutput && close(out) != 0 && problem.empty()) {
    problem = "cannot write to " + where + ": " + std::strerror(errno);
  }
  return problem;
}

// What putting one file in place did, so that it can be finished or undone.
struct PlacedFile {
  bool fresh = false;    // the target did not exist: undone by removing it
  bool swapped = false;  // the old file is under `aside`: undone by swapping back
  std::string aside;     // the hidden name
};

void FinishPlace(PlacedFile& placed);

// Swaps two names' files: the new one goes in place and the old one stays
// under the hidden name until the commit is whole. Where the file system
// cannot swap, a plain rename replaces the target, which cannot be undone.
int SwapIntoPlace(const std::string& hidden, const std::string& target, bool& swapped) {
  swapped = renameat2(AT_FDCWD, hidden.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0;
  if (swapped) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
  if (rename(hidden.c_str(), target.c_str()) == 0) return 0;
  return errno;
}

// Puts the complete file in place of the target: straight under its name
// when there is none yet, else under a short hidden name swapped with it.
int PlacePending(PendingFile& pending, PlacedFile& placed) {
  placed = {};
  if (!pending.tempPath.empty()) {
    struct stat info {};
    if (lstat(pending.target.c_str(), &info) != 0) {
      if (rename(pending.tempPath.c_str(), pending.target.c_str()) != 0) return errno;
      ForgetNamed(pending.tempPath);
      pending.tempPath.clear();
      placed.fresh = true;
      return 0;
    }
    const int error = SwapIntoPlace(pending.tempPath, pending.target, placed.swapped);
    if (error != 0) return error;
    placed.aside = pending.tempPath;  // now the old file, or gone after a plain rename
    pending.tempPath.clear();
    return 0;
  }
  int error = LinkUnnamed(pending.kept, pending.target);
  if (error == 0) placed.fresh = true;
  if (error != EEXIST) return error;
  const std::string folder = FolderOf(pending.target);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string hidden = folder + "/" + RandomName();
    error = LinkUnnamed(pending.kept, hidden);
    if (error == EEXIST) continue;
    if (error != 0) return error;
    RememberNamed(hidden);
    error = SwapIntoPlace(hidden, pending.target, placed.swapped);
    if (error != 0) {
      unlink(hidden.c_str());
      ForgetNamed(hidden);
      return error;
    }
    placed.aside = hidden;
    return 0;
  }
  return EEXIST;
}

// Puts back what PlacePending replaced, as far as it can be.
void UndoPlace(const PendingFile& pending, PlacedFile& placed) {
  if (placed.fresh) {
    unlink(pending.target.c_str());
  } else if (placed.swapped) {
    renameat2(AT_FDCWD, placed.aside.c_str(), AT_FDCWD, pending.target.c_str(), RENAME_EXCHANGE);
  }
  FinishPlace(placed);
}

// Drops the old file kept aside.
void FinishPlace(PlacedFile& placed) {
  if (placed.aside.empty()) return;
  if (placed.swapped) unlink(placed.aside.c_str());
  ForgetNamed(placed.aside);
  placed.aside.clear();
}

}  // namespace

host::Problem CheckTarget(const std::string& path) {
  if (path == kStandardStream) return {};
  if (path.empty() || path.back() == '/') return "'" + path + "' names a folder, not a file";
  struct stat info {};
  if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return "'" + path + "' is a folder";
  // A FIFO, a device or a socket is written in place: its folder does not matter.
  if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) return {};
  const std::string folder = FolderOf(FollowLinks(path));
  if (stat(folder.c_str(), &info) != 0) return "cannot write '" + path + "': " + std::strerror(errno);
  if (!S_ISDIR(info.st_mode)) return "cannot write '" + path + "': '" + folder + "' is not a folder";
  if (access(folder.c_str(), W_OK | X_OK) != 0) return "cannot write '" + path + "': " + std::strerror(errno);
  return {};
}

host::Problem MakeFolders(const std::string& path) {
  for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
    const std::string part = path.substr(0, end);
    struct stat info {};
    if (!part.empty() && mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
      return "cannot make '" + part + "': " + std::strerror(errno);
    }
    if (!part.empty() && (stat(part.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))) {
      return "'" + part + "' is not a folder";
    }
    if (end == std::string::npos) return {};
  }
}

bool IsStandardOutput(const std::string& path) {
  return path == kStandardStream || SameAsDescriptor(path, STDOUT_FILENO);
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat first {
  }, second{};
  const bool firstExists = stat(a.c_str(), &first) == 0, secondExists = stat(b.c_str(), &second) == 0;
  if (firstExists != secondExists) return false;
  if (firstExists) return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
  // Neither exists: the same name in the same folder.
  const std::string targetA = FollowLinks(a), targetB = FollowLinks(b);
  if (NameOf(targetA) != NameOf(targetB)) return false;
  return stat(FolderOf(targetA).c_str(), &first) == 0 && stat(FolderOf(targetB).c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

std::string FileIdentity(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) == 0) return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
  const std::string target = FollowLinks(path);
  if (stat(FolderOf(target).c_str(), &info) != 0) return "?" + target;
  return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino) + "/" + NameOf(target);
}

host::Problem OpenPending(const std::string& finalPath, PendingFile& pending) {
  pending.finalPath = finalPath;
  const bool standardOutput = finalPath == kStandardStream;
  std::string folder;
  if (!standardOutput) {
    pending.target = FollowLinks(finalPath);
    // A FIFO, a device or a socket is written into, as standard output
    // is, never replaced by a file (think of /dev/null). The kernel follows
    // the links here, as FollowLinks cannot those of /proc/self/fd.
    struct stat info {};
    pending.throughTarget = stat(finalPath.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
  }
  const bool copiedOut = standardOutput || pending.throughTarget;
  if (copiedOut) {
    const char* tmp = std::getenv("TMPDIR");
    folder = tmp && *tmp ? tmp : "/tmp";
  } else {
    folder = FolderOf(pending.target);
  }
  const int fd = OpenUnnamedIn(folder, pending.tempPath);
  if (fd < 0) {
    return standardOutput ? std::string("cannot make a temporary file for standard output: ") + std::strerror(errno)
                          : "cannot write '" + finalPath + "': " + std::strerror(errno);
  }
  if (copiedOut && !pending.tempPath.empty()) {
    // Nothing needs the name: the file goes when the last descriptor closes.
    unlink(pending.tempPath.c_str());
    ForgetNamed(pending.tempPath);
    pending.tempPath.clear();
  }
  pending.fd = fd;
  pending.kept = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (pending.kept < 0) {
    const std::string reason = std::strerror(errno);
    close(fd);
    pending.fd = -1;
    DiscardPending(pending);
    return "cannot write '" + finalPath + "': " + reason;
  }
  if (copiedOut) return {};
  struct stat info {};
  mode_t mode = 0;
  if (stat(pending.target.c_str(), &info) == 0) {
    // The same owner and group where the process may give them (as root it
    // may), then the same permissions without setuid and setgid.
    if (fchown(fd, info.st_uid, info.st_gid) != 0) (void)!fchown(fd, uid_t(-1), info.st_gid);
    mode = info.st_mode & 07777 & ~mode_t(S_ISUID | S_ISGID);
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  fchmod(fd, mode);
  return {};
}

host::Problem CommitPendings(const std::vector<PendingFile*>& files, bool sync) {
  std::vector<PlacedFile> placed(files.size());
  ++gPlacing;
  std::string problem;
  std::size_t done = 0;
  for (; done < files.size() && problem.empty(); ++done) {
    PendingFile& pending = *files[done];
    if (pending.finalPath == kStandardStream || pending.throughTarget) continue;
    const int error = PlacePending(pending, placed[done]);
    if (error != 0) problem = "cannot write '" + pending.finalPath + "': " + std::strerror(error);
  }
  // With `sync`, the folders too, so that the new names last as well.
  for (std::size_t i = 0; i < files.size() && problem.empty() && sync; ++i) {
    if (files[i]->finalPath == kStandardStream || files[i]->throughTarget) continue;
    const int folder = open(FolderOf(files[i]->target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0 || fsync(folder) != 0)
      problem = "cannot write '" + files[i]->finalPath + "': " + std::strerror(errno);
    if (folder >= 0) close(folder);
  }
  // Standard output and the like last: what is copied there cannot be
  // taken back. A wait for a reader is no placing that a stop waits for.
  --gPlacing;
  for (std::size_t i = 0; i < files.size() && problem.empty(); ++i) {
    if (files[i]->finalPath == kStandardStream || files[i]->throughTarget) problem = CopyOut(*files[i]).reason;
  }
  ++gPlacing;
  for (std::size_t i = 0; i < done; ++i) {
    if (problem.empty()) {
      FinishPlace(placed[i]);
    } else {
      UndoPlace(*files[i], placed[i]);
    }
  }
  for (PendingFile* pending : files) DiscardPending(*pending);
  --gPlacing;
  return problem;
}

host::Problem CommitPending(PendingFile& pending, bool sync) { return CommitPendings({&pending}, sync); }

PendingFile::~PendingFile() { DiscardPending(*this); }

void DiscardPending(PendingFile& pending) {
  if (pending.kept >= 0) close(pending.kept);
  pending.kept = -1;
  if (pending.fd >= 0) close(pending.fd);
  pending.fd = -1;
  if (!pending.tempPath.empty()) {
    unlink(pending.tempPath.c_str());
    ForgetNamed(pending.tempPath);
  }
  pending.tempPath.clear();
}

void DiscardPendingOnSignal() {
  for (NamedSlot* slot = gNamedSlots.load(std::memory_order_acquire); slot; slot = slot->next.load()) {
    if (slot->used.load(std::memory_order_acquire) != 0) unlink(slot->path);
  }
}

bool PlacingFiles() { return gPlacing.load() != 0; }

host::Problem WriteTextPending(const std::string& path, const std::string& text, bool sync, PendingFile& pending) {
  if (host::Problem opened = OpenPending(path, pending)) return opened;
  std::string problem;
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(pending.fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      problem = "cannot write '" + path + "': " + std::strerror(n == 0 ? EIO : errno);
      break;
    }
    done += std::size_t(n);
  }
  if (problem.empty() && sync && fsync(pending.fd) != 0)
    problem = "cannot write '" + path + "': " + std::strerror(errno);
  if (problem.empty() && close(pending.fd) != 0) problem = "cannot write '" + path + "': " + std::strerror(errno);
  pending.fd = -1;
  if (!problem.empty()) DiscardPending(pending);
  return problem;
}

host::Problem WriteTextFile(const std::string& path, const std::string& text, bool sync) {
  PendingFile pending;
  if (host::Problem problem = WriteTextPending(path, text, sync, pending)) return problem;
  return CommitPending(pending, sync);
}

}  // namespace orvel
