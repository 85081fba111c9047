// Output through a temporary file in the target's folder, renamed into place
// only when complete, so a target is either untouched or whole. Standard
// output ("-") gets the same: the file goes to a hidden temporary file first
// and is copied out only when complete, so a run that fails before then
// writes nothing there.
#pragma once

#include <string>

namespace orvel {

struct PendingFile {
  std::string finalPath;
  std::string tempPath;
  int fd = -1;    // handed to the writer, which closes it
  int kept = -1;  // for standard output: the same (unlinked) file, to copy out
};

// The name that means standard output for -o and standard input for INPUT.
constexpr const char* kStandardStream = "-";

// Whether a file could be written at the path: its folder exists and is
// writable, and the path is not a folder. Answers "" or a reason.
std::string CheckTarget(const std::string& path);

// Creates the temporary file beside the target, with the target's
// permissions if it exists (else the usual ones for a new file); for "-", an
// unlinked one in $TMPDIR (else /tmp).
std::string OpenPending(const std::string& finalPath, PendingFile& pending);
// Renames the complete temporary file over the target, or copies it to
// standard output.
std::string CommitPending(PendingFile& pending);
// Removes the temporary file (if the writer has not closed `fd`, closes it).
void DiscardPending(PendingFile& pending);

// Writes a whole text file the same way.
std::string WriteTextFile(const std::string& path, const std::string& text, bool sync);

}  // namespace orvel
