#include "cli/batch_run.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cli/batch.h"
#include "cli/file_run.h"
#include "cli/progress_bar.h"
#include "cli/recipe.h"
#include "cli/standard_streams.h"
#include "cli/stop_signals.h"
#include "files/band_pool.h"
#include "files/one_line.h"
#include "files/safe_output.h"
#include "host/guarded_memory.h"

namespace orvel {

namespace {

// The names of a batch's outputs; none may be an input unless -o names it.
Status PlanOutputs(const Options& options, std::optional<std::uint32_t> firstSeed, std::vector<BatchItem>& items) {
  BatchNaming naming;
  naming.firstSeed = firstSeed;
  naming.inputs = options.inputs;
  naming.canvases = options.count > 0 ? options.count : 1;
  naming.outputDir = options.outputDir;
  naming.outputPattern = options.output;
  naming.canvasExtension = LowerCaseName(options.format.value_or(FileFormat::png));
  if (const host::Problem problem = PlanBatch(naming, items)) return Failure(problem.reason, kExitUsage);
  // Two spellings of one file (a link, "a/../b") are one output.
  std::map<std::string, const std::string*> identities;
  for (const BatchItem& item : items) {
    const auto [at, fresh] = identities.emplace(FileIdentity(item.output), &item.output);
    if (!fresh) return Failure("the outputs '" + *at->second + "' and '" + item.output + "' are one file", kExitUsage);
  }
  for (const BatchItem& item : items) {
    for (const std::string& input : options.inputs) {
      if ((input != item.input || !options.outputDir.empty()) && SameFile(input, item.output)) {
        return Failure("the output '" + item.output + "' would replace the input '" + input + "'", kExitUsage);
      }
    }
  }
  // Made with its parents, as mkdir -p makes them, once the plan stands.
  if (!options.outputDir.empty()) {
    if (const host::Problem problem = MakeFolders(options.outputDir)) {
      return Failure("--output-dir '" + options.outputDir + "': " + problem.reason);
    }
  }
  return {};
}

// What the files of a batch share while they run: the progress bar, the
// warnings said once, and the files written but not yet in place. Each is
// put in place in the files' order, once the files before it are done and
// just after its seed line is printed: no file is kept without its line,
// and a line that cannot be printed keeps its file out, as in a single run.
struct BatchReport {
  explicit BatchReport(std::size_t files) : ready(files) {}

  // Each warning once for the whole batch.
  void Warn(const std::string& warning) {
    std::lock_guard lock(warnedMutex);
    if (warned.insert(warning).second) PrintBesideProgress(progress, stderr, "orvel: warning: " + warning);
  }

  // A file done: its outputs written (none when it failed or was stopped).
  void Done(std::size_t index, WrittenOutputs written, const std::string& output) {
    std::lock_guard lock(readyMutex);
    ready[index] = Ready{std::move(written), output};
    for (; placed < ready.size() && ready[placed]; ++placed) Place(*ready[placed]);
  }

  BatchProgress progress;
  std::atomic<bool> anyFailed{false};

 private:
  struct Ready {
    WrittenOutputs written;
    std::string output;
  };

  // After a stop nothing more is put in place: what is left is dropped.
  void Place(Ready& file) {
    WrittenOutputs written = std::move(file.written);
    if (!written.picture || StopAsked()) return;
    if (written.seed && !PrintLine(file.output + ": seed " + std::to_string(*written.seed))) {
      anyFailed = true;
      return;
    }
    if (const Status step = PlaceOutputs(written); step.failed() && !StopAsked()) {
      anyFailed = true;
      PrintBesideProgress(progress, stderr, "orvel: " + OneLine(step.message));
    }
  }

  bool PrintLine(const std::string& line) {
    if (printFailed) return false;
    if (StandardOutputWasClosed()) errno = EBADF;
    if (!StandardOutputWasClosed() && PrintBesideProgress(progress, stdout, line)) return true;
    printFailed = true;
    PrintBesideProgress(progress, stderr,
                        std::string("orvel: cannot print the seeds on standard output: ") +
                            (errno != 0 ? std::strerror(errno) : "write error") +
                            "; the files whose seeds are not told are not kept");
    return false;
  }

  std::mutex warnedMutex;
  std::set<std::string> warned;
  std::mutex readyMutex;
  std::vector<std::optional<Ready>> ready;
  std::size_t placed = 0;
  bool printFailed = false;
};

// One file of the batch, from its options to its outputs written, within
// `budget` of memory. Answers false, without a word, for a file refused for
// that budget alone when `alone` says it can run again by itself.
bool RunBatchFile(const Options& options, const BatchItem& item, std::int32_t index,
                  std::optional<std::uint32_t> firstSeed, std::int32_t threads, std::uint32_t tickCount,
                  const host::Module& module, std::uint64_t budget, bool alone, BatchReport& report) {
  Options file = options;
  bool refused = false;
  file.memory = MemoryBudget{budget};
  file.memory->refused = &refused;
  file.input = item.input;
  file.output = item.output;
  file.inputs.clear();
  file.outputDir.clear();
  file.count = 0;
  // --seed S gives the files S, S + 1, ...: each is redrawn alone with its own.
  if (firstSeed) file.seed = *firstSeed + std::uint32_t(index);
  file.write.threads = threads;
  FileFormat format = FileFormat::png;
  RunRequest request;
  Picture picture;
  RunOutcome outcome;
  Status step = PrepareFile(file, format, request, picture, [&report](const std::string& w) { report.Warn(w); });
  if (!step.failed()) {
    request.tickCount = tickCount;
    request.onProgress = [&report, index](std::int32_t done, std::int32_t total) {
      ShowFileProgress(report.progress, index, done, total);
    };
    step = FilterPicture(module, picture, request, outcome);
  }
  WrittenOutputs written;
  if (!step.failed()) {
    SetRecipe(file, format, request, outcome, picture);
    step = WriteOutputs(file, format, picture, outcome.written, written);
  }
  EndFileProgress(report.progress, index);
  if (step.failed() && refused && alone && !StopAsked()) return false;
  if (step.failed()) {
    written = {};
    if (!StopAsked()) {
      report.anyFailed = true;
      PrintBesideProgress(report.progress, stderr, "orvel: " + OneLine(step.message));
    }
  }
  report.Done(std::size_t(index), std::move(written), file.output);
  return true;
}

}  // namespace

// The module is loaded once; each file has a host of its own.
Status RunBatch(const Options& options) {
  // Fresh seeds one apart: every file its own. Names that tell the seed (%s)
  // need it before the run: the files are then given theirs, from the clock.
  const std::uint32_t firstTick = ClockTicks();
  std::optional<std::uint32_t> firstSeed = options.seed;
  if (!firstSeed && options.replayPath.empty() && NamesSeed(options.output)) firstSeed = firstTick;
  std::vector<BatchItem> items;
  Status step = PlanOutputs(options, firstSeed, items);
  if (step.failed()) return step;
  // Standard input can be read only once: its recipe serves every file.
  Options shared = options;
  if (shared.replayPath == kStandardStream) {
    auto bytes = std::make_shared<std::vector<std::uint8_t>>();
    if (const host::Problem problem = ReadReplay(shared, *bytes)) {
      return Failure("cannot replay standard input: " + problem.reason);
    }
    shared.replayBytes = std::move(bytes);
  }
  CatchStopSignals();
  host::OwnedModule module;
  if ((step = LoadFilterModule(options, module)).failed()) return step;
  // Each file's memory serves the next on its worker: the heap keeps what is
  // freed and the hosts keep their released blocks, where handing them back
  // to the system costs page faults and flushes on every core.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  host::GuardedKeepReleased(16);

  const Sharing sharing = ShareCores(AvailableCores(), std::int32_t(items.size()), options.jobs, options.threads);
  BatchReport report(items.size());
  report.progress.bar = MakeProgressBar(options.quiet, "");
  report.progress.label = options.filter == host::Filter::plain ? "render" : "difference";
  report.progress.files = std::int32_t(items.size());
  // The budget is the process's: the files that run at once share it, and
  // one refused for its share runs again afterwards, by itself, with all of it.
  const std::uint64_t whole = options.memory.value_or(DefaultMemoryBudget()).bytes;
  std::mutex againMutex;
  std::vector<std::int32_t> again;
  RunJobs(std::int32_t(items.size()), sharing.jobs, [&](std::int32_t index) {
    if (StopAsked()) {
      report.Done(std::size_t(index), {}, "");
      return;
    }
    if (!RunBatchFile(shared, items[std::size_t(index)], index, firstSeed, sharing.threads,
                      firstTick + std::uint32_t(index), module.module, whole / std::uint64_t(sharing.jobs),
                      sharing.jobs > 1, report)) {
      std::lock_guard lock(againMutex);
      again.push_back(index);
    }
  });
  std::sort(again.begin(), again.end());
  for (const std::int32_t index : again) {
    if (StopAsked()) {
      report.Done(std::size_t(index), {}, "");
      continue;
    }
    (void)RunBatchFile(shared, items[std::size_t(index)], index, firstSeed, sharing.threads,
                       firstTick + std::uint32_t(index), module.module, whole, false, report);
  }
  EndProgress(report.progress.bar);
  if (StopAsked()) return Cancelled();
  return report.anyFailed ? Failure("", kExitFailure) : Status{};
}

}  // namespace orvel
