#include "progress_bar.h"

#include <unistd.h>

#include <algorithm>

namespace orvel {

namespace {

void WriteAll(const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += std::size_t(n);
  }
}

constexpr int kBarWidth = 40;

}  // namespace

ProgressBar MakeProgressBar(bool quiet, const std::string& label) {
  ProgressBar bar;
  bar.enabled = !quiet && isatty(STDERR_FILENO) == 1;
  bar.label = label;
  return bar;
}

void ShowProgress(ProgressBar& bar, std::int32_t done, std::int32_t total) {
  if (!bar.enabled || total <= 0) return;
  const std::int32_t percent = std::int32_t(std::clamp<std::int64_t>(std::int64_t(done) * 100 / total, 0, 100));
  if (percent == bar.shownPercent) return;
  bar.shownPercent = percent;
  const int filled = percent * kBarWidth / 100;
  std::string line = "\r" + bar.label + " [" + std::string(std::size_t(filled), '#') +
                     std::string(std::size_t(kBarWidth - filled), ' ') + "] " + std::to_string(percent) + "%";
  WriteAll(line);
  bar.drawn = true;
}

void EndProgress(ProgressBar& bar) {
  if (!bar.drawn) return;
  WriteAll("\r\033[K");
  bar.drawn = false;
}

}  // namespace orvel
