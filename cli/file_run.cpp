#include "cli/file_run.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <tuple>
#include <utility>

#include "cli/look_options.h"
#include "cli/progress_bar.h"
#include "cli/recipe.h"
#include "cli/standard_streams.h"
#include "cli/stop_signals.h"
#include "files/band_pool.h"
#include "files/safe_output.h"
#include "files/xmp_recipe.h"

namespace orvel {

namespace {

// --mode over an input picture: only reinterpretations of the same planes.
host::Problem Reinterpret(Picture& picture, Mode mode, std::int32_t planes) {
  const Mode from = picture.mode;
  const std::int32_t total = picture.document.planes;
  const bool single =
      picture.modePlanes == 1 && (from == Mode::grey || from == Mode::duotone || from == Mode::multichannel);
  if (mode == from && (mode != Mode::multichannel || planes == picture.modePlanes)) return {};
  if ((mode == Mode::grey || mode == Mode::duotone) && single) {
    picture.mode = mode;
  } else if (mode == Mode::multichannel && planes == total) {
    picture.mode = mode;
    picture.modePlanes = total;
    picture.extras.clear();
  } else {
    const std::string target = mode == Mode::multichannel ? "multichannel:" + std::to_string(planes) : ModeName(mode);
    return std::string("cannot make the ") + ModeName(from) + " picture (" + std::to_string(total) + " planes) " +
           target +
           ": orvel converts no colour modes; it only reads grey as duotone and back, and N planes as multichannel:N";
  }
  picture.document.colorMode = ColorModeCode(picture.mode);
  return {};
}

// A file as messages name it; "-" is the standard stream.
std::string InMessages(const std::string& path, const char* stream) {
  return path == kStandardStream ? stream : "'" + path + "'";
}

// No file is written that another option reads or writes: the files are
// compared by identity, not by spelling. Only -o may name the input.
Status CheckClashes(const Options& options) {
  struct NamedFile {
    const char* option;
    std::string path;  // empty: none, or a standard stream
  };
  const bool outputIsFile = options.output != kStandardStream;
  const NamedFile outputs[] = {{"-o", outputIsFile ? options.output : std::string()}, {"--record", options.recordPath}};
  const NamedFile inputs[] = {{"the input", options.input == kStandardStream ? std::string() : options.input},
                              {"--replay", options.replayPath},
                              {"--module", options.modulePath}};
  auto clash = [](const NamedFile& a, const NamedFile& b) {
    return Failure(std::string(a.option) + " and " + b.option + " name the same file ('" + a.path + "' and '" + b.path +
                       "'): the one would overwrite the other",
                   kExitUsage);
  };
  if (!outputs[0].path.empty() && !outputs[1].path.empty() && SameFile(outputs[0].path, outputs[1].path)) {
    return clash(outputs[1], outputs[0]);
  }
  for (const NamedFile& out : outputs) {
    for (const NamedFile& in : inputs) {
      if (out.path.empty() || in.path.empty() || (&out == &outputs[0] && &in == &inputs[0])) continue;
      if (SameFile(out.path, in.path)) return clash(out, in);
    }
  }
  return {};
}

// The output's format, and whether the output and the recording can be written.
Status CheckOutputs(const Options& options, FileFormat& format) {
  // A replay's file settings follow the name's format; a name that tells
  // none is refused once the picture is known (OutputFormat).
  format = options.format.value_or(FileFormat::png);
  if (!options.format && FormatFromPath(options.output, format)) format = FileFormat::png;
  if (const host::Problem problem = CheckTarget(options.output)) return Failure(problem.reason);
  if (options.recordPath.empty()) return {};
  if (const host::Problem problem = CheckTarget(options.recordPath)) return Failure(problem.reason);
  return {};
}

// --replay: the recipe's settings where the command line gave none, and what
// the module is to be handed back.
Status ReplayRecipe(Options& options, FileFormat format, RecordedItems& items, const Warn& warn) {
  if (options.replayPath.empty()) return {};
  std::vector<std::string> warnings;
  const bool inputGiven = !options.input.empty();
  if (const host::Problem problem = ApplyReplay(options, format, items, warnings))
    return Failure("cannot replay " + InMessages(options.replayPath, "standard input") + ": " + problem.reason);
  // A recipe from elsewhere reads what it names: a file, never a device, a
  // FIFO or a folder.
  struct stat info {};
  if (!inputGiven && !options.input.empty() && stat(options.input.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    return Failure("cannot replay " + InMessages(options.replayPath, "standard input") + ": its input '" +
                   options.input + "' is not a plain file");
  }
  for (const std::string& warning : warnings) warn(warning);
  if (const host::Problem problem = CheckCombination(options)) return Failure(problem.reason, kExitUsage);
  if (!options.size && options.input.empty()) {
    return Failure("nothing to filter: the recording names no picture; give an input image or --size", kExitUsage);
  }
  return {};
}

// The filter and what the module is handed back: a recording or a seed.
void PrepareRequest(const Options& options, const RecordedItems& items, RunRequest& request) {
  request.filter = options.filter;
  request.centred = options.centred;
  request.look = options.look;
  request.threads = std::max(options.write.threads, 1);
  request.filterExtras = options.filterAlpha;
  request.recorded = items;
  request.replay = !options.replayPath.empty() || options.seed;
  if (options.seed) {
    std::erase_if(request.recorded, [](const auto& item) { return item.first == kSeedKey; });
    request.recorded.insert(request.recorded.begin(), {kSeedKey, std::int32_t(*options.seed)});
  }
}

// What the filter's noise field over the area takes.
std::uint64_t FieldBytes(const Area& area, std::int32_t bitsPerSample) {
  return std::uint64_t(host::NoiseFieldBytes(area.width, area.height, bitsPerSample));
}

// The run's budget; a long read hears a stop.
MemoryBudget Budget(const Options& options) {
  MemoryBudget budget = options.memory.value_or(DefaultMemoryBudget());
  budget.shouldStop = StopAsked;
  return budget;
}

// The output's format: --format's, else its name's. Told once the picture's
// shape is known, so that the formats a refusal offers are those that hold it.
Status OutputFormat(const Options& options, const Picture& shape, FileFormat& format) {
  if (options.format) {
    format = *options.format;
    return {};
  }
  if (options.output != kStandardStream && !FormatFromPath(options.output, format)) return {};
  const std::string names = FormatNamesHolding(shape, options.output == kStandardStream ? "" : ".");
  if (names.empty()) return Failure("no format orvel writes holds the picture", kExitUsage);
  if (options.output == kStandardStream) {
    return Failure("-o - writes standard output: give its --format (" + names + ")", kExitUsage);
  }
  return Failure("cannot tell the format of '" + options.output + "': name it " + names + ", or give --format",
                 kExitUsage);
}

// A new canvas of --size; the area is checked before the canvas takes any memory.
Status MakeNewCanvas(const Options& options, FileFormat& format, RunRequest& request, Picture& picture) {
  // A ramp of colours asks for colour.
  const bool colourRamp = options.look.ramp && RampHasColour(*options.look.ramp);
  const Mode mode = options.mode.value_or(colourRamp ? Mode::rgb : Mode::grey);
  const std::int32_t modePlanes = ModePlanes(mode, options.multichannelPlanes);
  const std::int32_t extraPlanes = options.extraPlanes.value_or(0);
  const Shape shape{options.size->first, options.size->second, modePlanes + extraPlanes, options.depth.value_or(8)};
  request.area = options.area.value_or(Area{0, 0, shape.width, shape.height});
  if (const host::Problem problem = CheckArea(shape, request.area, options.look)) return Failure(problem.reason);
  if (options.tileable) {
    if (const host::Problem problem = CheckTileable(request.area, options.look.scale)) return Failure(problem.reason);
  }
  Picture probe;
  probe.mode = mode;
  probe.modePlanes = modePlanes;
  probe.extras.resize(std::size_t(extraPlanes));
  probe.document.width = shape.width;
  probe.document.height = shape.height;
  probe.document.planes = shape.planes;
  probe.document.bitsPerSample = shape.bitsPerSample;
  if (const Status told = OutputFormat(options, probe, format); told.failed()) return told;
  if (const host::Problem problem = CheckFormatHolds(format, probe)) {
    return Failure("cannot write " + InMessages(options.output, "standard output") + ": " + problem.reason, kExitUsage);
  }
  // The plain filter over the whole canvas overwrites every sample of its planes.
  const bool plainOverAll = options.filter == host::Filter::plain && !options.area;
  const Claim claim{std::uint64_t(shape.width), std::uint64_t(shape.height), std::uint64_t(shape.planes),
                    shape.bitsPerSample};
  const std::uint64_t lookBytes = LookBytes(options.look, request.area.width, request.area.height, shape.bitsPerSample);
  const std::uint64_t field = FieldBytes(request.area, shape.bitsPerSample);
  if (const host::Problem problem = CheckBudget(claim, Budget(options), lookBytes + field)) {
    return Failure(problem.reason);
  }
  const host::Problem made = MakeCanvas(mode, modePlanes, extraPlanes, shape.width, shape.height, shape.bitsPerSample,
                                        picture, !plainOverAll, StopAsked);
  if (StopAsked()) return Cancelled();
  return made ? Failure(made.reason) : Status{};
}

// The input picture, reinterpreted and converted as the options ask.
Status ReadInputPicture(const Options& options, RunRequest& request, Picture& picture) {
  const MemoryBudget budget = Budget(options);
  if (const host::Problem problem = ReadPicture(options.input, picture, budget, options.page)) {
    if (StopAsked()) return Cancelled();
    return Failure("cannot read " + InMessages(options.input, "standard input") +
                   (options.inputFromRecipe ? " (the input the recipe names)" : "") + ": " + problem.reason);
  }
  // The output holds the one page: over its own file it would drop the others.
  if (picture.metadata.pages > 1 && SameFile(options.input, options.output)) {
    return Failure("-o names the input, a TIFF file of " + std::to_string(picture.metadata.pages) + " pages: page " +
                       std::to_string(options.page) +
                       " written alone would replace them all; "
                       "write it to another file",
                   kExitUsage);
  }
  if (options.mode) {
    if (const host::Problem problem = Reinterpret(picture, *options.mode, options.multichannelPlanes)) {
      return Failure(problem.reason);
    }
  }
  const host::Document& d = picture.document;
  const Shape shape{d.width, d.height, d.planes, options.depth.value_or(d.bitsPerSample)};
  request.area = Area{0, 0, d.width, d.height};
  if (options.area) {
    // --area is in the picture as viewers show it, turned by its orientation.
    const std::uint16_t orientation = ShownOrientation(picture.metadata);
    Shape shown = shape;
    if (orientation >= 5) std::swap(shown.width, shown.height);
    if (const host::Problem problem = CheckArea(shown, *options.area)) {
      if (orientation == 1) return Failure(problem.reason);
      return Failure(problem.reason + " as viewers show it (stored " + std::to_string(d.width) + " x " +
                     std::to_string(d.height) + ", orientation " + std::to_string(orientation) + ")");
    }
    request.area = StoredArea(*options.area, orientation, d.width, d.height);
  }
  if (const host::Problem problem = CheckArea(shape, request.area, options.look)) return Failure(problem.reason);
  if (options.tileable) {
    if (const host::Problem problem = CheckTileable(request.area, options.look.scale)) return Failure(problem.reason);
  }
  {
    // The filter's noise field (and a look's scratch) are held beside the picture.
    const Claim claim{std::uint64_t(d.width), std::uint64_t(d.height), std::uint64_t(d.planes), shape.bitsPerSample};
    const std::uint64_t lookBytes =
        LookBytes(options.look, request.area.width, request.area.height, shape.bitsPerSample);
    const std::uint64_t field = FieldBytes(request.area, shape.bitsPerSample);
    if (const host::Problem problem = CheckBudget(claim, budget, lookBytes + field)) return Failure(problem.reason);
  }
  if (options.depth && *options.depth != d.bitsPerSample) {
    // The converted copy is made beside the picture.
    const Claim claim{std::uint64_t(d.width), std::uint64_t(d.height), std::uint64_t(d.planes), *options.depth};
    if (const host::Problem problem = CheckBudget(claim, budget, d.samples.size())) return Failure(problem.reason);
    ConvertDepth(picture, *options.depth);
  }
  return {};
}

// The picture the filter runs over, with the area and colours it runs with.
Status PreparePicture(const Options& options, FileFormat& format, RunRequest& request, Picture& picture) {
  const Status made = options.input.empty() ? MakeNewCanvas(options, format, request, picture)
                                            : ReadInputPicture(options, request, picture);
  if (made.failed()) return made;
  if (!options.input.empty()) {
    if (const Status told = OutputFormat(options, picture, format); told.failed()) return told;
  }
  if (const host::Problem problem = CheckLookFits(options.look, picture)) return Failure(problem.reason);
  // The input's recipe told how it was made, not how the output is.
  picture.metadata.recipe.clear();
  DropOldRecipes(picture.metadata);
  if (options.strip) {
    // The orientation tells how to show the samples, not about the picture;
    // one held in Exif goes back into an Exif block of its own, below.
    const std::uint16_t orientation = ShownOrientation(picture.metadata);
    picture.metadata = {};
    picture.metadata.orientation = orientation;
  }
  if (const host::Problem problem = CheckFormatHolds(format, picture)) {
    return Failure("cannot write " + InMessages(options.output, "standard output") + ": " + problem.reason, kExitUsage);
  }
  // PNG, JPEG and WebP keep an orientation in Exif, as their viewers read it.
  if (picture.metadata.orientation != 1 && RowOf(format).orientation == OrientationHome::exif) {
    if (auto block = ExifWithOrientation(picture.metadata.exif, picture.metadata.orientation)) {
      picture.metadata.exif = std::move(*block);
      picture.metadata.orientation = 1;
    }
  }
  DefaultColours(picture.mode, request.foreground, request.background);
  for (std::size_t i = 0; i < options.foreground.size(); ++i) request.foreground[i] = options.foreground[i];
  for (std::size_t i = 0; i < options.background.size(); ++i) request.background[i] = options.background[i];
  return {};
}

// Options that change nothing in this run, each with why; printed as
// warnings, so that a mistaken one is not silently ignored.
std::vector<std::string> OptionsWithoutEffect(const Options& options, FileFormat format, const Picture& picture) {
  std::vector<std::string> warnings;
  const std::int32_t bits = picture.document.bitsPerSample;
  const std::int32_t colourPlanes = std::min<std::int32_t>(picture.modePlanes, 4);
  for (const auto& [name, colour] :
       {std::pair{opt::kFg, &options.foreground}, std::pair{opt::kBg, &options.background}}) {
    if (!Given(options, name)) continue;
    if (options.look.ramp) {
      warnings.push_back(std::string(name) + " has no effect with --gradient: the ramp colours the picture");
    } else if (bits != 8) {
      warnings.push_back(std::string(name) + " has no effect at " + std::to_string(bits) +
                         " bits: colours blend only at 8 bits");
    } else if (std::int32_t(colour->size()) > colourPlanes &&
               std::any_of(colour->begin() + colourPlanes, colour->end(),
                           [first = (*colour)[0]](std::uint8_t v) { return v != first; })) {
      // A new canvas is grey unless --mode says otherwise: the likely mistake.
      const bool colourCanvas = options.input.empty() && picture.mode == Mode::grey && colour->size() == 3;
      warnings.push_back(std::string(name) + " gives " + std::to_string(colour->size()) + " values, the " +
                         ModeName(picture.mode) + " picture takes " + std::to_string(colourPlanes) +
                         ": the rest are left out" + (colourCanvas ? "; --mode rgb would colour the clouds" : ""));
    }
  }
  if (Given(options, opt::kFine) && bits != 16) {
    warnings.push_back("--fine has no effect at " + std::to_string(bits) + " bits: it is for 16-bit pictures" +
                       (bits == 32 ? " (at 32 bits the float pattern is written as it is)" : ""));
  }
  if (Given(options, opt::kGradient) && options.look.ramp->planes > colourPlanes + 1) {
    const Ramp& ramp = *options.look.ramp;
    const bool same = std::all_of(ramp.stops.begin(), ramp.stops.end(), [&](const RampStop& stop) {
      return std::all_of(stop.values.begin() + colourPlanes, stop.values.begin() + ramp.planes,
                         [&](std::uint8_t v) { return v == stop.values[0]; });
    });
    if (!same) {
      warnings.push_back("--gradient gives " + std::to_string(ramp.planes) + " values, the " + ModeName(picture.mode) +
                         " picture takes " + std::to_string(colourPlanes) + ": the rest are left out");
    }
  }
  const FormatRow& row = RowOf(format);
  // A TIFF input's compression is kept unless --compress is given.
  const TiffCompression compression = options.compressionGiven || !picture.metadata.tiffCompression
                                          ? options.write.tiffCompression
                                          : *picture.metadata.tiffCompression;
  for (const auto& [setting, name, asked] :
       {std::tuple{kCompress, opt::kCompress, Given(options, opt::kCompress)},
        std::tuple{kPngLevel, opt::kPngLevel, Given(options, opt::kPngLevel)},
        std::tuple{kDeflateLevel, opt::kDeflateLevel, Given(options, opt::kDeflateLevel)},
        std::tuple{kQuality, opt::kQuality, options.write.quality.has_value()}}) {
    if (!asked) continue;
    if (!(row.settings & setting)) {
      warnings.push_back(std::string(name) + " has no effect on " + row.name + " output");
    } else if (setting == kDeflateLevel && compression != TiffCompression::deflate) {
      warnings.push_back(std::string(name) + " has no effect on " + row.name + " output compressed with " +
                         kTiffCompressionNames[std::size_t(compression)]);
    }
  }
  if (Given(options, opt::kAlpha) && options.filterAlpha && picture.extras.empty()) {
    warnings.push_back("--alpha filter has no effect: the picture has no extra planes");
  }
  for (std::string& left : MetadataLeftOut(format, picture)) warnings.push_back(std::move(left));
  if (options.write.sync && options.output == kStandardStream) {
    warnings.push_back("--sync has no effect on standard output");
  }
  return warnings;
}

}  // namespace

std::string LookedFor() {
  std::string text = "looked for ";
  const std::vector<std::string> paths = host::ModuleSearchPaths();
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (i > 0) text += i + 1 == paths.size() ? " and " : ", ";
    text += paths[i];
  }
  return text;
}

Status LoadFilterModule(const Options& options, host::OwnedModule& owned) {
  const std::string modulePath = options.modulePath.empty() ? host::DefaultModulePath() : options.modulePath;
  if (modulePath.empty()) return Failure("no filter module found (" + LookedFor() + "); give --module PATH");
  if (const host::Problem problem = host::LoadModule(modulePath, owned.module)) {
    return Failure("cannot load the module '" + modulePath + "': " + problem.reason);
  }
  return {};
}

Status FilterPicture(const host::Module& module, Picture& picture, RunRequest& request, RunOutcome& outcome) {
  request.shouldStop = StopAsked;
  outcome = RunModule(module, picture, request);
  if (outcome.result == host::kResultCancelled || StopAsked()) return Cancelled();
  if (outcome.result != 0) {
    return Failure(FilterFailure(outcome.result));
  }
  if (!outcome.errors.empty()) return Failure("the module broke the host interface: " + outcome.errors.front());
  return {};
}

namespace {

// A single run's "seed N", on standard output unless the picture goes there
// (as "-" or by a name of it, such as /dev/stdout).
host::Problem PrintSeed(const Options& options, std::uint32_t seed) {
  std::FILE* stream = IsStandardOutput(options.output) ? stderr : stdout;
  errno = 0;
  if (stream == stdout && StandardOutputWasClosed()) {
    return std::string("cannot print the seed on standard output: ") + std::strerror(EBADF);
  }
  if (std::fprintf(stream, "seed %u\n", seed) < 0 || std::fflush(stream) != 0) {
    const std::string reason = errno != 0 ? std::strerror(errno) : "write error";
    return std::string("cannot print the seed on standard ") + (stream == stdout ? "output" : "error") + ": " + reason;
  }
  return {};
}

// The output's file settings: a TIFF input's compression unless --compress
// says otherwise.
WriteOptions EffectiveWrite(const Options& options, const Picture& picture) {
  WriteOptions write = options.write;
  write.shouldStop = StopAsked;
  const std::uint64_t budget = Budget(options).bytes, held = picture.document.samples.size();
  write.memoryBytes = budget > held ? budget - held : 1;
  if (!options.compressionGiven && picture.metadata.tiffCompression) {
    write.tiffCompression = *picture.metadata.tiffCompression;
  }
  return write;
}

}  // namespace

void SetRecipe(const Options& options, FileFormat format, const RunRequest& request, const RunOutcome& outcome,
               Picture& picture) {
  picture.metadata.recipe =
      FormatRecipe(options, picture, request, format, EffectiveWrite(options, picture), outcome.written);
}

Status WriteOutputs(const Options& options, FileFormat format, Picture& picture, const RecordedItems& recorded,
                    WrittenOutputs& written) {
  const std::string recipe = picture.metadata.recipe;
  if (options.strip) picture.metadata.recipe.clear();
  written = {};
  written.sync = options.write.sync;
  written.picture = std::make_unique<PendingFile>();
  PendingFile& pending = *written.picture;
  if (const host::Problem problem = OpenPending(options.output, pending)) return Failure(problem.reason);
  const WriteOptions write = EffectiveWrite(options, picture);
  const host::Problem problem = WritePicture(pending.fd, pending.finalPath, format, picture, write);
  pending.fd = -1;
  if (StopAsked()) return Cancelled();
  if (problem) return Failure("cannot write " + InMessages(options.output, "standard output") + ": " + problem.reason);
  // The recording is written beside the picture and put in place with it:
  // both or neither.
  if (!options.recordPath.empty()) {
    written.recording = std::make_unique<PendingFile>();
    if (const host::Problem problem =
            WriteTextPending(options.recordPath, recipe, options.write.sync, *written.recording)) {
      return Failure(problem.reason);
    }
  }
  std::uint32_t seed = 0;
  if (FindSeed(recorded, seed) && !options.quiet) written.seed = seed;
  return {};
}

Status PlaceOutputs(WrittenOutputs& written) {
  std::vector<PendingFile*> files = {written.picture.get()};
  if (written.recording) files.push_back(written.recording.get());
  if (const host::Problem problem = CommitPendings(files, written.sync)) {
    // A stop while waiting for a FIFO's reader ends the wait with EINTR.
    return StopAsked() ? Cancelled() : Failure(problem.reason);
  }
  return {};
}

Status PrepareFile(Options& options, FileFormat& format, RunRequest& request, Picture& picture, const Warn& warn) {
  RecordedItems replayed;
  Status step = CheckOutputs(options, format);
  if (!step.failed()) step = ReplayRecipe(options, format, replayed, warn);
  // After the replay, which may name the input.
  if (!step.failed()) step = CheckClashes(options);
  if (!step.failed() && !options.rampPicture.empty()) {
    Ramp ramp;
    if (const host::Problem problem = ReadRampPicture(options.rampPicture, ramp)) step = Failure(problem.reason);
    options.look.ramp = ramp;
  }
  if (step.failed()) return step;
  PrepareRequest(options, replayed, request);
  if ((step = PreparePicture(options, format, request, picture)).failed()) return step;
  for (const std::string& warning : OptionsWithoutEffect(options, format, picture)) warn(warning);
  return {};
}

void PrintWarning(const std::string& warning) { std::fprintf(stderr, "orvel: warning: %s\n", warning.c_str()); }

Status RunFile(Options options) {
  options.write.threads = options.threads > 0 ? options.threads : AvailableCores();
  CatchStopSignals();
  FileFormat format = FileFormat::png;
  RunRequest request;
  Picture picture;
  RunOutcome outcome;
  Status step = PrepareFile(options, format, request, picture, PrintWarning);
  host::OwnedModule module;
  if (!step.failed()) step = LoadFilterModule(options, module);
  if (!step.failed()) {
    ProgressBar bar = MakeProgressBar(options.quiet, options.filter == host::Filter::plain ? "render" : "difference");
    request.tickCount = ClockTicks();
    request.onProgress = [&bar](std::int32_t done, std::int32_t total) { ShowProgress(bar, done, total); };
    step = FilterPicture(module.module, picture, request, outcome);
    EndProgress(bar);
  }
  if (step.failed()) return step;
  SetRecipe(options, format, request, outcome, picture);
  WrittenOutputs written;
  if ((step = WriteOutputs(options, format, picture, outcome.written, written)).failed()) return step;
  // The seed before the picture is in place: a run whose seed cannot be
  // told (standard output closed or full) leaves no picture either.
  if (written.seed) {
    if (const host::Problem problem = PrintSeed(options, *written.seed)) return Failure(problem.reason);
  }
  return PlaceOutputs(written);
}

}  // namespace orvel
