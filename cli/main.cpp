// orvel: runs the Orvel filter module over image files from the shell.
#include <malloc.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cli/batch.h"
#include "cli/options.h"
#include "cli/progress_bar.h"
#include "cli/recipe.h"
#include "cli/recording.h"
#include "cli/run_filter.h"
#include "files/band_pool.h"
#include "files/image_files.h"
#include "files/one_line.h"
#include "files/safe_output.h"
#include "host/guarded_memory.h"
#include "host/stand_in_host.h"
#include "orvel_version.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// The signal that asked the run to stop, 0 while none did. The host's abort
// poll reads it, so the module stops at its next poll; encoder threads and
// batch workers read it too, so it is atomic (lock-free, hence safe to set in
// a signal handler), not merely volatile.
std::atomic<int> gStopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void OnStopSignal(int signal) {
  int none = 0;
  if (gStopSignal.compare_exchange_strong(none, signal)) return;
  // A second one ends the process at once, leaving no temporary file.
  orvel::DiscardPendingOnSignal();
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  raise(signal);
}

// Without SA_RESTART: a wait for input (a FIFO's open, a pipe's read) ends
// with EINTR, and the stop is seen there.
void CatchStopSignals() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  for (int signal : kStopSignals) sigaddset(&action.sa_mask, signal);
  for (int signal : kStopSignals) sigaction(signal, &action, nullptr);
}

bool StopAsked() { return gStopSignal != 0; }

// How a step of the run ended: an empty message to go on, else the one line
// to print and the exit status.
struct [[nodiscard]] Outcome {
  std::string message;
  int status = kExitFailure;
  bool failed() const { return !message.empty(); }
};

Outcome Failure(std::string message, int status = kExitFailure) { return {std::move(message), status}; }

Outcome Cancelled() { return {"cancelled", 128 + (gStopSignal != 0 ? gStopSignal.load() : SIGINT)}; }

int Report(const Outcome& outcome) {
  std::fprintf(stderr, "orvel: %s\n", orvel::OneLine(outcome.message).c_str());
  return outcome.status;
}

// --mode over an input picture: only reinterpretations of the same planes.
[[nodiscard]] std::string Reinterpret(orvel::Picture& picture, orvel::Mode mode, std::int32_t planes) {
  using orvel::Mode;
  const Mode from = picture.mode;
  const std::int32_t total = picture.document.planes;
  const bool single =
      picture.modePlanes == 1 && (from == Mode::grey || from == Mode::duotone || from == Mode::multichannel);
  if (mode == from && (mode != Mode::multichannel || planes == picture.modePlanes)) return "";
  if ((mode == Mode::grey || mode == Mode::duotone) && single) {
    picture.mode = mode;
  } else if (mode == Mode::multichannel && planes == total) {
    picture.mode = mode;
    picture.modePlanes = total;
    picture.extras.clear();
  } else {
    const std::string target =
        mode == Mode::multichannel ? "multichannel:" + std::to_string(planes) : orvel::ModeName(mode);
    return std::string("cannot make the ") + orvel::ModeName(from) + " picture (" + std::to_string(total) +
           " planes) " + target +
           ": orvel converts no colour modes; it only reads grey as duotone and back, and N planes as multichannel:N";
  }
  picture.document.colorMode = orvel::ColorModeCode(picture.mode);
  return "";
}

// A file as messages name it; "-" is the standard stream.
std::string Named(const std::string& path, const char* stream) {
  return path == orvel::kStandardStream ? stream : "'" + path + "'";
}

// No file is written that another option reads or writes: the files are
// compared by identity, not by spelling. Only -o may name the input.
Outcome CheckClashes(const orvel::Options& options) {
  struct Named {
    const char* option;
    std::string path;  // empty: none, or a standard stream
  };
  const bool outputIsFile = options.output != orvel::kStandardStream;
  const Named outputs[] = {{"-o", outputIsFile ? options.output : std::string()}, {"--record", options.recordPath}};
  const Named inputs[] = {{"the input", options.input == orvel::kStandardStream ? std::string() : options.input},
                          {"--replay", options.replayPath},
                          {"--module", options.modulePath}};
  auto clash = [](const Named& a, const Named& b) {
    return Failure(std::string(a.option) + " and " + b.option + " name the same file ('" + a.path + "' and '" + b.path +
                       "'): the one would overwrite the other",
                   kExitUsage);
  };
  if (!outputs[0].path.empty() && !outputs[1].path.empty() && orvel::SameFile(outputs[0].path, outputs[1].path)) {
    return clash(outputs[1], outputs[0]);
  }
  for (const Named& out : outputs) {
    for (const Named& in : inputs) {
      if (out.path.empty() || in.path.empty() || (&out == &outputs[0] && &in == &inputs[0])) continue;
      if (orvel::SameFile(out.path, in.path)) return clash(out, in);
    }
  }
  return {};
}

// The output's format, and whether the output and the recording can be written.
Outcome CheckOutputs(const orvel::Options& options, orvel::FileFormat& format) {
  std::string problem;
  format = options.format.value_or(orvel::FileFormat::png);
  if (!options.format && !(problem = orvel::FormatFromPath(options.output, format)).empty()) {
    return Failure(problem, kExitUsage);
  }
  if (!(problem = orvel::CheckTarget(options.output)).empty()) return Failure(problem);
  if (!options.recordPath.empty() && !(problem = orvel::CheckTarget(options.recordPath)).empty()) {
    return Failure(problem);
  }
  return CheckClashes(options);
}

// --replay: the recipe's settings where the command line gave none, and what
// the module is to be handed back.
Outcome ApplyReplay(orvel::Options& options, orvel::FileFormat format, orvel::RecordedItems& items,
                    const std::function<void(const std::string&)>& warn) {
  if (options.replayPath.empty()) return {};
  std::vector<std::string> warnings;
  std::string problem = orvel::ApplyReplay(options, format, items, warnings);
  if (!problem.empty()) return Failure("cannot replay " + Named(options.replayPath, "standard input") + ": " + problem);
  for (const std::string& warning : warnings) warn(warning);
  if (!(problem = orvel::CheckCombination(options)).empty()) return Failure(problem, kExitUsage);
  if (!options.size && options.input.empty()) {
    return Failure("nothing to filter: the recording names no picture; give an input image or --size", kExitUsage);
  }
  return {};
}

// The filter and what the module is handed back: a recording or a seed.
Outcome PrepareRequest(const orvel::Options& options, const orvel::RecordedItems& items, orvel::RunRequest& request) {
  request.filter = options.filter;
  request.centred = options.centred;
  request.filterExtras = options.filterAlpha;
  request.recorded = items;
  request.replay = !options.replayPath.empty() || options.seed;
  if (options.seed) {
    std::erase_if(request.recorded, [](const auto& item) { return item.first == orvel::kSeedKey; });
    request.recorded.insert(request.recorded.begin(), {orvel::kSeedKey, std::int32_t(*options.seed)});
  }
  return {};
}

orvel::MemoryBudget Budget(const orvel::Options& options) {
  return options.memory.value_or(orvel::DefaultMemoryBudget());
}

// A new canvas of --size; the area is checked before the canvas takes any memory.
Outcome MakeNewCanvas(const orvel::Options& options, orvel::FileFormat format, orvel::RunRequest& request,
                      orvel::Picture& picture) {
  const orvel::Mode mode = options.mode.value_or(orvel::Mode::grey);
  const std::int32_t modePlanes = orvel::ModePlanes(mode, options.multichannelPlanes);
  const std::int32_t extraPlanes = options.extraPlanes.value_or(0);
  const orvel::Shape shape{options.size->first, options.size->second, modePlanes + extraPlanes,
                           options.depth.value_or(8)};
  request.area = options.area.value_or(orvel::Area{0, 0, shape.width, shape.height});
  std::string problem;
  if (!(problem = orvel::CheckArea(shape, request.area)).empty()) return Failure(problem);
  if (options.tileable && !(problem = orvel::CheckTileable(request.area)).empty()) return Failure(problem);
  orvel::Picture probe;
  probe.mode = mode;
  probe.modePlanes = modePlanes;
  probe.extras.resize(std::size_t(extraPlanes));
  probe.document.planes = shape.planes;
  probe.document.bitsPerSample = shape.bitsPerSample;
  if (!(problem = orvel::CheckFormatHolds(format, probe)).empty()) {
    return Failure("cannot write " + Named(options.output, "standard output") + ": " + problem, kExitUsage);
  }
  // The plain filter over the whole canvas overwrites every sample of its planes.
  const bool plainOverAll = options.filter == standin::Filter::plain && !options.area;
  const orvel::Claim claim{std::uint64_t(shape.width), std::uint64_t(shape.height), std::uint64_t(shape.planes),
                           shape.bitsPerSample};
  if (!(problem = orvel::CheckBudget(claim, Budget(options))).empty()) return Failure(problem);
  problem = orvel::MakeCanvas(mode, modePlanes, extraPlanes, shape.width, shape.height, shape.bitsPerSample, picture,
                              !plainOverAll, StopAsked);
  if (StopAsked()) return Cancelled();
  return problem.empty() ? Outcome{} : Failure(problem);
}

// The input picture, reinterpreted and converted as the options ask.
Outcome ReadInput(const orvel::Options& options, orvel::RunRequest& request, orvel::Picture& picture) {
  std::string problem;
  const orvel::MemoryBudget budget = Budget(options);
  if (!(problem = orvel::ReadPicture(options.input, picture, budget, options.page)).empty()) {
    if (StopAsked()) return Cancelled();
    return Failure("cannot read " + Named(options.input, "standard input") + ": " + problem);
  }
  if (options.mode && !(problem = Reinterpret(picture, *options.mode, options.multichannelPlanes)).empty()) {
    return Failure(problem);
  }
  const standin::Document& d = picture.document;
  const orvel::Shape shape{d.width, d.height, d.planes, options.depth.value_or(d.bitsPerSample)};
  request.area = options.area.value_or(orvel::Area{0, 0, d.width, d.height});
  if (!(problem = orvel::CheckArea(shape, request.area)).empty()) return Failure(problem);
  if (options.tileable && !(problem = orvel::CheckTileable(request.area)).empty()) return Failure(problem);
  if (options.depth && *options.depth != d.bitsPerSample) {
    // The converted copy is made beside the picture.
    const orvel::Claim claim{std::uint64_t(d.width), std::uint64_t(d.height), std::uint64_t(d.planes), *options.depth};
    if (!(problem = orvel::CheckBudget(claim, budget, d.samples.size())).empty()) return Failure(problem);
    orvel::ConvertDepth(picture, *options.depth);
  }
  return {};
}

// The picture the filter runs over, with the area and colours it runs with.
Outcome PreparePicture(const orvel::Options& options, orvel::FileFormat format, orvel::RunRequest& request,
                       orvel::Picture& picture) {
  const Outcome made =
      options.input.empty() ? MakeNewCanvas(options, format, request, picture) : ReadInput(options, request, picture);
  if (made.failed()) return made;
  // The input's recipe told how it was made, not how the output is.
  picture.metadata.recipe.clear();
  if (options.strip) {
    // The orientation tells how to show the samples, not about the picture.
    const std::uint16_t orientation = picture.metadata.orientation;
    picture.metadata = {};
    picture.metadata.orientation = orientation;
  }
  const std::string problem = orvel::CheckFormatHolds(format, picture);
  if (!problem.empty()) {
    return Failure("cannot write " + Named(options.output, "standard output") + ": " + problem, kExitUsage);
  }
  // PNG, JPEG and WebP keep an orientation in Exif, as their viewers read it.
  const bool exifOnly =
      format == orvel::FileFormat::png || format == orvel::FileFormat::jpeg || format == orvel::FileFormat::webp;
  if (picture.metadata.orientation != 1 && exifOnly) {
    if (auto block = orvel::ExifWithOrientation(picture.metadata.exif, picture.metadata.orientation)) {
      picture.metadata.exif = std::move(*block);
      picture.metadata.orientation = 1;
    }
  }
  orvel::DefaultColours(picture.mode, request.foreground, request.background);
  for (std::size_t i = 0; i < options.foreground.size(); ++i) request.foreground[i] = options.foreground[i];
  for (std::size_t i = 0; i < options.background.size(); ++i) request.background[i] = options.background[i];
  return {};
}

// Options that change nothing in this run, each with why; printed as
// warnings, so that a mistaken one is not silently ignored.
std::vector<std::string> OptionsWithoutEffect(const orvel::Options& options, orvel::FileFormat format,
                                              const orvel::Picture& picture) {
  std::vector<std::string> warnings;
  const std::int32_t bits = picture.document.bitsPerSample;
  const std::int32_t colourPlanes = std::min<std::int32_t>(picture.modePlanes, 4);
  for (const auto& [name, colour] : {std::pair{"--fg", &options.foreground}, std::pair{"--bg", &options.background}}) {
    if (!orvel::Given(options, name)) continue;
    if (options.filter == standin::Filter::difference) {
      warnings.push_back(std::string(name) + " has no effect on the difference filter");
    } else if (bits != 8) {
      warnings.push_back(std::string(name) + " has no effect at " + std::to_string(bits) +
                         " bits: colours blend only at 8 bits");
    } else if (std::int32_t(colour->size()) > colourPlanes &&
               std::any_of(colour->begin() + colourPlanes, colour->end(),
                           [first = (*colour)[0]](std::uint8_t v) { return v != first; })) {
      warnings.push_back(std::string(name) + " gives " + std::to_string(colour->size()) + " values, the " +
                         orvel::ModeName(picture.mode) + " picture takes " + std::to_string(colourPlanes) +
                         ": the rest are left out");
    }
  }
  if (orvel::Given(options, "--compress") && format != orvel::FileFormat::tiff) {
    warnings.push_back(std::string("--compress has no effect on ") + orvel::FormatName(format) + " output");
  }
  if (orvel::Given(options, "--png-level") && format != orvel::FileFormat::png) {
    warnings.push_back(std::string("--png-level has no effect on ") + orvel::FormatName(format) + " output");
  }
  if (options.write.quality && format != orvel::FileFormat::jpeg && format != orvel::FileFormat::webp) {
    warnings.push_back(std::string("--quality has no effect on ") + orvel::FormatName(format) + " output");
  }
  if (orvel::Given(options, "--alpha") && options.filterAlpha && picture.extras.empty()) {
    warnings.push_back("--alpha filter has no effect: the picture has no extra planes");
  }
  if (orvel::Given(options, "--strip") && options.input.empty()) {
    warnings.push_back("--strip has no effect on a new canvas");
  }
  if (picture.metadata.orientation != 1 && format != orvel::FileFormat::tiff) {
    warnings.push_back(std::string(orvel::FormatName(format)) + " output cannot keep the input's TIFF orientation (" +
                       std::to_string(picture.metadata.orientation) +
                       "): viewers will show it turned or mirrored against the input; write a .tif file to keep it");
  }
  if (options.write.sync && options.output == orvel::kStandardStream) {
    warnings.push_back("--sync has no effect on standard output");
  }
  return warnings;
}

// "looked for A and B": the places a module is searched for when --module names none.
std::string LookedFor() {
  std::string text = "looked for ";
  const std::vector<std::string> paths = standin::ModuleSearchPaths();
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (i > 0) text += i + 1 == paths.size() ? " and " : ", ";
    text += paths[i];
  }
  return text;
}

Outcome LoadTheModule(const orvel::Options& options, standin::Module& module) {
  const std::string modulePath = options.modulePath.empty() ? standin::DefaultModulePath() : options.modulePath;
  if (modulePath.empty()) return Failure("no filter module found (" + LookedFor() + "); give --module PATH");
  const std::string problem = standin::LoadModule(modulePath, module);
  if (!problem.empty()) return Failure("cannot load the module '" + modulePath + "': " + problem);
  return {};
}

// Runs the filter over the picture; the request's fresh seed and progress
// reports are the caller's.
Outcome RunFilter(const standin::Module& module, orvel::Picture& picture, orvel::RunRequest& request,
                  orvel::RunOutcome& outcome) {
  request.shouldStop = StopAsked;
  outcome = orvel::RunModule(module, picture, request);
  if (outcome.result == 1 || gStopSignal != 0) return Cancelled();
  if (outcome.result != 0) {
    return Failure(orvel::FilterFailure(outcome.result));
  }
  if (!outcome.errors.empty()) return Failure("the module broke the host interface: " + outcome.errors.front());
  return {};
}

// Tells the seed of a run before its picture is put in place; answers "" or
// why it could not.
using SeedTeller = std::function<std::string(std::uint32_t seed)>;

// A single run's "seed N", on standard output unless the picture goes there
// (as "-" or by a name of it, such as /dev/stdout).
std::string PrintSeed(const orvel::Options& options, std::uint32_t seed) {
  std::FILE* stream = orvel::IsStandardOutput(options.output) ? stderr : stdout;
  errno = 0;
  if (std::fprintf(stream, "seed %u\n", seed) < 0 || std::fflush(stream) != 0) {
    const std::string reason = errno != 0 ? std::strerror(errno) : "write error";
    return std::string("cannot print the seed on standard ") + (stream == stdout ? "output" : "error") + ": " + reason;
  }
  return "";
}

// The output's file settings: a TIFF input's compression unless --compress
// says otherwise.
orvel::WriteOptions EffectiveWrite(const orvel::Options& options, const orvel::Picture& picture) {
  orvel::WriteOptions write = options.write;
  write.shouldStop = StopAsked;
  if (!options.compressionGiven && picture.metadata.tiffCompression) {
    write.tiffCompression = *picture.metadata.tiffCompression;
  }
  return write;
}

// The run's recipe, which the picture and the recording carry.
void SetRecipe(const orvel::Options& options, orvel::FileFormat format, const orvel::RunRequest& request,
               const orvel::RunOutcome& outcome, orvel::Picture& picture) {
  picture.metadata.recipe =
      orvel::FormatRecipe(options, picture, request, format, EffectiveWrite(options, picture), outcome.written);
}

// Writes the picture and the recording beside their targets, then puts the
// picture in place: a failure or a stop leaves neither target changed.
Outcome WriteOutputs(const orvel::Options& options, orvel::FileFormat format, const orvel::Picture& picture,
                     const orvel::RecordedItems& recorded, const SeedTeller& tellSeed) {
  orvel::PendingFile pending;
  std::string problem;
  if (!(problem = orvel::OpenPending(options.output, pending)).empty()) return Failure(problem);
  const orvel::WriteOptions write = EffectiveWrite(options, picture);
  problem = orvel::WritePicture(pending.fd, pending.finalPath, format, picture, write);
  pending.fd = -1;
  if (StopAsked()) {
    orvel::DiscardPending(pending);
    return Cancelled();
  }
  if (!problem.empty()) {
    orvel::DiscardPending(pending);
    return Failure("cannot write " + Named(options.output, "standard output") + ": " + problem);
  }
  // The recording is written beside the picture and put in place with it:
  // both or neither.
  orvel::PendingFile record;
  std::vector<orvel::PendingFile*> files = {&pending};
  if (!options.recordPath.empty()) {
    problem = orvel::WriteTextPending(options.recordPath, picture.metadata.recipe, options.write.sync, record);
    if (!problem.empty()) {
      orvel::DiscardPending(pending);
      return Failure(problem);
    }
    files.push_back(&record);
  }
  // The seed before the picture is in place: a run whose seed cannot be
  // told (standard output closed or full) leaves no picture either.
  std::uint32_t seed = 0;
  if (orvel::FindSeed(recorded, seed) && !options.quiet && !(problem = tellSeed(seed)).empty()) {
    for (orvel::PendingFile* file : files) orvel::DiscardPending(*file);
    return Failure(problem);
  }
  if (!(problem = orvel::CommitPendings(files, options.write.sync)).empty()) return Failure(problem);
  return {};
}

// A file's steps up to the filter: its output checked, its picture made or
// read, the request it runs with. Warnings go to `warn`.
Outcome PrepareFile(orvel::Options& options, orvel::FileFormat& format, orvel::RunRequest& request,
                    orvel::Picture& picture, const std::function<void(const std::string&)>& warn) {
  orvel::RecordedItems replayed;
  Outcome step = CheckOutputs(options, format);
  if (!step.failed()) step = ApplyReplay(options, format, replayed, warn);
  if (!step.failed()) step = PrepareRequest(options, replayed, request);
  if (!step.failed()) step = PreparePicture(options, format, request, picture);
  if (step.failed()) return step;
  for (const std::string& warning : OptionsWithoutEffect(options, format, picture)) warn(warning);
  return {};
}

void PrintWarning(const std::string& warning) { std::fprintf(stderr, "orvel: warning: %s\n", warning.c_str()); }

int RunSingle(orvel::Options options) {
  CatchStopSignals();
  orvel::FileFormat format = orvel::FileFormat::png;
  orvel::RunRequest request;
  orvel::Picture picture;
  orvel::RunOutcome outcome;
  Outcome step = PrepareFile(options, format, request, picture, PrintWarning);
  standin::Module module;
  if (!step.failed()) step = LoadTheModule(options, module);
  if (!step.failed()) {
    orvel::ProgressBar bar =
        orvel::MakeProgressBar(options.quiet, options.filter == standin::Filter::plain ? "render" : "difference");
    request.tickCount = orvel::ClockTicks();
    request.onProgress = [&bar](std::int32_t done, std::int32_t total) { orvel::ShowProgress(bar, done, total); };
    step = RunFilter(module, picture, request, outcome);
    orvel::EndProgress(bar);
    standin::UnloadModule(module);
  }
  const auto printSeed = [&options](std::uint32_t seed) { return PrintSeed(options, seed); };
  if (!step.failed()) {
    SetRecipe(options, format, request, outcome, picture);
    step = WriteOutputs(options, format, picture, outcome.written, printSeed);
  }
  if (step.failed()) return Report(step);
  return 0;
}

// The names of a batch's outputs; none may be an input unless -o names it.
Outcome PlanOutputs(const orvel::Options& options, std::vector<orvel::BatchItem>& items) {
  orvel::BatchNaming naming;
  naming.inputs = options.inputs;
  naming.canvases = options.count > 0 ? options.count : 1;
  naming.outputDir = options.outputDir;
  naming.outputPattern = options.output;
  std::string extension = orvel::FormatName(options.format.value_or(orvel::FileFormat::png));
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  naming.canvasExtension = extension;
  const std::string problem = orvel::PlanBatch(naming, items);
  if (!problem.empty()) return Failure(problem, kExitUsage);
  for (const orvel::BatchItem& item : items) {
    for (const std::string& input : options.inputs) {
      if ((input != item.input || !options.outputDir.empty()) && orvel::SameFile(input, item.output)) {
        return Failure("the output '" + item.output + "' would replace the input '" + input + "'", kExitUsage);
      }
    }
  }
  // Made with its parents, as mkdir -p makes them, once the plan stands.
  if (!options.outputDir.empty()) {
    const std::string problem = orvel::MakeFolders(options.outputDir);
    if (!problem.empty()) return Failure("--output-dir '" + options.outputDir + "': " + problem);
  }
  return {};
}

// Every file of a batch run as a single run would be, several at once. The
// module is loaded once; each run has a host of its own.
int RunBatch(const orvel::Options& options) {
  std::vector<orvel::BatchItem> items;
  Outcome step = PlanOutputs(options, items);
  if (step.failed()) return Report(step);
  CatchStopSignals();
  standin::Module module;
  if ((step = LoadTheModule(options, module)).failed()) return Report(step);
  // Each file's memory serves the next on its worker: the heap keeps what is
  // freed and the hosts keep their released blocks, where handing them back
  // to the system costs page faults and flushes on every core.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  standin::GuardedKeepReleased(16);

  const orvel::Sharing sharing =
      orvel::ShareCores(orvel::AvailableCores(), std::int32_t(items.size()), options.jobs, options.threads);
  orvel::BatchProgress progress;
  progress.bar = orvel::MakeProgressBar(options.quiet, "");
  progress.label = options.filter == standin::Filter::plain ? "render" : "difference";
  progress.files = std::int32_t(items.size());
  // Fresh seeds one apart: every file its own.
  const std::uint32_t firstTick = orvel::ClockTicks();
  std::mutex warnedMutex;
  std::set<std::string> warned;  // each warning once for the whole batch
  std::atomic<bool> anyFailed{false};
  // Seed lines in the files' order, each once the files before it are done.
  std::mutex linesMutex;
  std::vector<std::optional<std::string>> lines(items.size());
  std::size_t printed = 0;
  bool printFailed = false;
  const auto print = [&](const std::string& line) {
    if (!line.empty() && !printFailed && !PrintBesideProgress(progress, stdout, line)) {
      printFailed = true;
      anyFailed = true;
      PrintBesideProgress(progress, stderr,
                          std::string("orvel: cannot print the seeds on standard output: ") +
                              (errno != 0 ? std::strerror(errno) : "write error"));
    }
  };

  orvel::RunJobs(std::int32_t(items.size()), sharing.jobs, [&](std::int32_t index) {
    if (StopAsked()) return;
    orvel::Options file = options;
    file.input = items[std::size_t(index)].input;
    file.output = items[std::size_t(index)].output;
    file.inputs.clear();
    file.outputDir.clear();
    file.count = 0;
    // --seed S gives the files S, S + 1, ...: each is redrawn alone with its own.
    if (options.seed) file.seed = *options.seed + std::uint32_t(index);
    file.write.threads = sharing.threads;
    const auto warn = [&](const std::string& warning) {
      std::lock_guard lock(warnedMutex);
      if (warned.insert(warning).second) PrintBesideProgress(progress, stderr, "orvel: warning: " + warning);
    };
    orvel::FileFormat format = orvel::FileFormat::png;
    orvel::RunRequest request;
    orvel::Picture picture;
    orvel::RunOutcome outcome;
    Outcome fileStep = PrepareFile(file, format, request, picture, warn);
    if (!fileStep.failed()) {
      request.tickCount = firstTick + std::uint32_t(index);
      request.onProgress = [&progress, index](std::int32_t done, std::int32_t total) {
        orvel::ShowFileProgress(progress, index, done, total);
      };
      fileStep = RunFilter(module, picture, request, outcome);
    }
    std::string line;
    const auto keepSeed = [&](std::uint32_t seed) {
      line = file.output + ": seed " + std::to_string(seed);
      return std::string();
    };
    if (!fileStep.failed()) {
      SetRecipe(file, format, request, outcome, picture);
      fileStep = WriteOutputs(file, format, picture, outcome.written, keepSeed);
    }
    orvel::EndFileProgress(progress, index);
    if (StopAsked()) return;
    if (fileStep.failed()) {
      anyFailed = true;
      line.clear();
      PrintBesideProgress(progress, stderr, "orvel: " + orvel::OneLine(fileStep.message));
    }
    std::lock_guard lock(linesMutex);
    lines[std::size_t(index)] = line;
    for (; printed < lines.size() && lines[printed]; ++printed) print(*lines[printed]);
  });
  // After a stop, the files that were written all the same.
  for (std::size_t i = printed; i < lines.size(); ++i) {
    if (lines[i]) print(*lines[i]);
  }
  orvel::EndProgress(progress.bar);
  standin::UnloadModule(module);
  if (StopAsked()) return Report(Cancelled());
  return anyFailed ? kExitFailure : 0;
}

int Main(int argc, char** argv) {
  orvel::Options options;
  const std::string problem = orvel::ParseOptions(argc, argv, options);
  if (!problem.empty()) return Report(Failure(problem, kExitUsage));
  if (options.help) {
    std::fputs(orvel::HelpText().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("orvel %s\n", ORVEL_VERSION_TEXT);
    const std::string module = standin::DefaultModulePath();
    if (!module.empty()) {
      std::printf("module: %s\n", module.c_str());
    } else {
      std::printf("module: none found (%s)\n", LookedFor().c_str());
    }
    return 0;
  }
  if (options.Batch()) return RunBatch(options);
  options.write.threads = options.threads > 0 ? options.threads : orvel::AvailableCores();
  return RunSingle(options);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Main(argc, argv);
  } catch (const std::bad_alloc&) {
    return Report(Failure("out of memory"));
  }
}
