// A one-line progress bar on stderr, fed by the module's progress reports.
#pragma once

#include <cstdint>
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

}  // namespace orvel
