// A one-line progress bar on stderr, fed by the module's progress reports.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

namespace orvel {

struct ProgressBar {
  bool enabled = false;
  std::string label;
  std::int32_t shownPercent = -1;
  bool drawn = false;
};

// Shown only when stderr is a terminal and not silenced.
ProgressBar MakeProgressBar(bool quiet, const std::string& label);
void ShowProgress(ProgressBar& bar, std::int32_t done, std::int32_t total);
// Clears the line again.
void EndProgress(ProgressBar& bar);

// One bar for a batch: the files done, and how far the ones running are.
// Its functions may be called from any thread.
struct BatchProgress {
  std::mutex mutex;
  ProgressBar bar;
  std::string label;  // "render": the bar reads "render 3/64 [###   ] 7%"
  std::int32_t files = 0, done = 0;
  std::map<std::int32_t, std::int32_t> running;  // file -> tenths of a percent done
};
void ShowFileProgress(BatchProgress& batch, std::int32_t file, std::int32_t done, std::int32_t total);
// The file is finished, written or not.
void EndFileProgress(BatchProgress& batch, std::int32_t file);
// Prints a whole line to `stream`, the bar out of its way; false if it
// could not be written.
bool PrintBesideProgress(BatchProgress& batch, std::FILE* stream, const std::string& line);

}  // namespace orvel
