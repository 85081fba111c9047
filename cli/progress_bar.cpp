/*
 * Draws a bar on stderr, for one run or a batch, and redraws it when the whole percent changes.
 * The batch functions update shared counts under the batch's mutex, and ShowBatch folds them into
 * one ShowProgress call. Setting shownPercent to -1 forces a redraw at an unchanged percent.
 */
#include "cli/progress_bar.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace orvel {

namespace {

void WriteAll(const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(STDERR_FILENO, text.data() + done, text.size() - done);
    // A write may take part of the text, hence the loop; a failed one drops the rest silently.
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
  // The product is 64-bit because done * 100 could overflow 32 bits. 7 of 64 gives 10, and so 4 of
  // the 40 cells.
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

namespace {

// Under the batch's mutex.
void ShowBatch(BatchProgress& batch) {
  // Counted in thousandths of a file: 3 files done and one halfway make 3500, over 64 files 54 of
  // 1000, shown as 5%.
  std::int64_t parts = std::int64_t(batch.done) * 1000;
  for (const auto& [file, part] : batch.running) parts += part;
  batch.bar.label = batch.label + " " + std::to_string(batch.done) + "/" + std::to_string(batch.files);
  ShowProgress(batch.bar, std::int32_t(parts / std::max(batch.files, 1)), 1000);
}

}  // namespace

void ShowFileProgress(BatchProgress& batch, std::int32_t file, std::int32_t done, std::int32_t total) {
  if (!batch.bar.enabled || total <= 0) return;
  std::lock_guard lock(batch.mutex);
  batch.running[file] = std::int32_t(std::clamp<std::int64_t>(std::int64_t(done) * 1000 / total, 0, 1000));
  ShowBatch(batch);
}

void EndFileProgress(BatchProgress& batch, std::int32_t file) {
  std::lock_guard lock(batch.mutex);
  // The running share goes as the whole file is counted, under one lock, so the file is not
  // counted twice.
  batch.running.erase(file);
  ++batch.done;
  batch.bar.shownPercent = -1;  // the count of files changed
  ShowBatch(batch);
}

bool PrintBesideProgress(BatchProgress& batch, std::FILE* stream, const std::string& line) {
  std::lock_guard lock(batch.mutex);
  EndProgress(batch.bar);
  errno = 0;
  const bool written =
      std::fputs(line.c_str(), stream) >= 0 && std::fputc('\n', stream) != EOF && std::fflush(stream) == 0;
  // The bar was just erased; without this, ShowProgress would see the same percent and leave it
  // missing.
  batch.bar.shownPercent = -1;
  ShowBatch(batch);
  return written;
}

}  // namespace orvel
