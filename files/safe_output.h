// Output that is either untouched or whole. A file is written unnamed in its
// folder (O_TMPFILE) and linked into place only when complete, so a run that
// fails, is cancelled or is killed leaves nothing behind. Where the file
// system has no unnamed files, a hidden temporary file with a short name
// takes its place and is removed on failure and on a signal.
//
// A symbolic link at the target stays: the file it points to is replaced,
// in that file's folder. A replaced file keeps its permissions without
// setuid and setgid, and its owner and group where the process may set them.
//
// A FIFO, a device or a socket at the target (/dev/null, a named pipe, and
// /dev/stdout or /proc/self/fd/1 over a pipe, a socket or a terminal) is
// written into, never replaced; like standard output, it gets the file only
// when it is complete.
//
// Standard output ("-") gets the same: the file goes to an unnamed file
// first and is copied out only when complete, so a run that fails before
// then writes nothing there.
#pragma once

#include <string>
#include <vector>

#include "host/problem.h"

namespace orvel {

struct PendingFile {
  std::string finalPath;       // as given
  std::string target;          // the file replaced: finalPath with its links followed
  std::string tempPath;        // the hidden temporary file's name; empty for an unnamed one
  int fd = -1;                 // handed to the writer, which closes it
  int kept = -1;               // the same file, held to link it into place or copy it out
  bool throughTarget = false;  // a FIFO, device or socket at the target: copied into, not replaced

  // Dropped when it goes, unless it was put in place.
  PendingFile() = default;
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  ~PendingFile();
};

// The name that means standard output for -o and standard input for INPUT.
constexpr const char* kStandardStream = "-";

// Whether a file could be written at the path: its folder exists and is
// writable, and the path is not a folder.
host::Problem CheckTarget(const std::string& path);

// Whether the path is standard output: "-", or a name of the file it is
// (/dev/stdout, /proc/self/fd/1, ...).
bool IsStandardOutput(const std::string& path);

// Makes the folder and those above it that are missing, as mkdir -p does
// (with the usual permissions); one already there is fine.
host::Problem MakeFolders(const std::string& path);

// Whether two paths name the same file: the same device and inode for files
// that exist, the same folder and name once links are followed for ones
// that do not.
bool SameFile(const std::string& a, const std::string& b);
// What SameFile compares, as text: equal for two paths of one file.
std::string FileIdentity(const std::string& path);

// Creates the unnamed file in the target's folder, with the target's
// permissions if it exists (else the usual ones for a new file).
host::Problem OpenPending(const std::string& finalPath, PendingFile& pending);
// Links the complete file into place over the target, or copies it to
// standard output. `sync` also flushes the folder.
host::Problem CommitPending(PendingFile& pending, bool sync = false);
// Puts several complete files in place, all or none: each replaced file is
// kept under a hidden name until every one is in place (and with `sync`,
// their folders flushed), and a failure on the way puts the old ones back.
// Standard output comes last, as it cannot be taken back. Every file is
// dropped afterwards, placed or not.
host::Problem CommitPendings(const std::vector<PendingFile*>& files, bool sync);
// Drops the file (if the writer has not closed `fd`, closes it).
void DiscardPending(PendingFile& pending);
// From a signal handler: removes every named temporary file pending.
void DiscardPendingOnSignal();
// Whether files are being put in place (renamed, or the old ones put back)
// on some thread: a process that ends then may leave a commit half done.
bool PlacingFiles();

// Writes a whole text file the same way; the first leaves it pending, to be
// committed with others.
host::Problem WriteTextPending(const std::string& path, const std::string& text, bool sync, PendingFile& pending);
host::Problem WriteTextFile(const std::string& path, const std::string& text, bool sync);

}  // namespace orvel
