// orvel: runs the Orvel filter module over image files from the shell.
#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "image_files.h"
#include "options.h"
#include "progress_bar.h"
#include "recording.h"
#include "run_filter.h"
#include "safe_output.h"
#include "stand_in_host.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// The signal that asked the run to stop, 0 while none did. The host's abort
// poll reads it, so the module stops at its next poll.
volatile std::sig_atomic_t gStopSignal = 0;

void OnStopSignal(int signal) { gStopSignal = signal; }

void CatchStopSignals() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  // A second Ctrl-C ends the process at once.
  action.sa_flags = SA_RESETHAND;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

int Fail(const std::string& message, int status = kExitFailure) {
  std::fprintf(stderr, "orvel: %s\n", message.c_str());
  return status;
}

int Cancelled() {
  std::fprintf(stderr, "orvel: cancelled\n");
  return 128 + (gStopSignal ? int(gStopSignal) : SIGINT);
}

// --mode over an input picture: only reinterpretations of the same planes.
std::string Reinterpret(orvel::Picture& picture, orvel::Mode mode, std::int32_t planes) {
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

// For the command's own tests: ORVEL_TEST_FAIL_ALLOCATION=N[:CODE] makes the
// host's Nth buffer allocation fail, with -108 or CODE.
std::string ReadTestFaults(orvel::RunRequest& request) {
  const char* text = std::getenv("ORVEL_TEST_FAIL_ALLOCATION");
  if (!text || !*text) return "";
  int count = 0, code = -108;
  char end = 0;
  const int got = std::sscanf(text, "%d:%d%c", &count, &code, &end);
  if (got < 1 || got > 2 || count < 1 || code < -32768 || code > 32767) {
    return std::string("ORVEL_TEST_FAIL_ALLOCATION takes N or N:CODE, not '") + text + "'";
  }
  request.failAllocation = count;
  request.allocationError = std::int16_t(code);
  return "";
}

int Main(int argc, char** argv) {
  orvel::Options options;
  std::string problem = orvel::ParseOptions(argc, argv, options);
  if (!problem.empty()) return Fail(problem, kExitUsage);
  if (options.help) {
    std::fputs(orvel::HelpText(), stdout);
    return 0;
  }
  if (options.version) {
    std::puts(orvel::kVersion);
    return 0;
  }

  orvel::FileFormat format = options.format.value_or(orvel::FileFormat::png);
  if (!options.format && !(problem = orvel::FormatFromPath(options.output, format)).empty()) {
    return Fail(problem, kExitUsage);
  }
  const bool toStandardOutput = options.output == orvel::kStandardStream;
  if (!(problem = orvel::CheckTarget(options.output)).empty()) return Fail(problem);
  if (!options.recordPath.empty() && !(problem = orvel::CheckTarget(options.recordPath)).empty()) return Fail(problem);
  if (!options.recordPath.empty() && options.recordPath == options.output) {
    return Fail("--record and -o name the same file", kExitUsage);
  }

  orvel::RunRequest request;
  request.filter = options.filter;
  request.centred = options.centred;
  request.filterExtras = options.filterAlpha;
  if (!options.replayPath.empty()) {
    if (!(problem = orvel::ReadRecording(options.replayPath, request.recorded)).empty()) {
      return Fail("cannot replay '" + options.replayPath + "': " + problem);
    }
    request.replay = true;
  } else if (options.seed) {
    request.recorded = {{orvel::kSeedKey, std::int32_t(*options.seed)}};
    request.replay = true;
  }

  CatchStopSignals();

  orvel::Picture picture;
  if (options.input.empty()) {
    // The area is checked before the canvas takes any memory.
    const orvel::Mode mode = options.mode.value_or(orvel::Mode::grey);
    const std::int32_t modePlanes = orvel::ModePlanes(mode, options.multichannelPlanes);
    const orvel::Shape shape{options.size->first, options.size->second, modePlanes + options.extraPlanes.value_or(0),
                             options.depth.value_or(8)};
    request.area = options.area.value_or(orvel::Area{0, 0, shape.width, shape.height});
    if (!(problem = orvel::CheckArea(shape, request.area)).empty()) return Fail(problem);
    // The plain filter over the whole canvas overwrites every sample of its planes.
    const bool plainOverAll = options.filter == standin::Filter::plain && !options.area;
    orvel::Picture probe;
    probe.mode = mode;
    probe.modePlanes = modePlanes;
    probe.extras.resize(std::size_t(options.extraPlanes.value_or(0)));
    probe.document.planes = shape.planes;
    probe.document.bitsPerSample = shape.bitsPerSample;
    if (!(problem = orvel::CheckFormatHolds(format, probe)).empty()) {
      return Fail("cannot write " + Named(options.output, "standard output") + ": " + problem);
    }
    problem = orvel::MakeCanvas(mode, modePlanes, options.extraPlanes.value_or(0), shape.width, shape.height,
                                shape.bitsPerSample, picture, !plainOverAll);
    if (!problem.empty()) return Fail(problem);
  } else {
    if (!(problem = orvel::ReadPicture(options.input, picture)).empty()) {
      return Fail("cannot read " + Named(options.input, "standard input") + ": " + problem);
    }
    if (options.mode && !(problem = Reinterpret(picture, *options.mode, options.multichannelPlanes)).empty()) {
      return Fail(problem);
    }
    const standin::Document& d = picture.document;
    const orvel::Shape shape{d.width, d.height, d.planes, options.depth.value_or(d.bitsPerSample)};
    request.area = options.area.value_or(orvel::Area{0, 0, d.width, d.height});
    if (!(problem = orvel::CheckArea(shape, request.area)).empty()) return Fail(problem);
    if (options.depth) orvel::ConvertDepth(picture, *options.depth);
  }
  if (!(problem = orvel::CheckFormatHolds(format, picture)).empty()) {
    return Fail("cannot write " + Named(options.output, "standard output") + ": " + problem);
  }

  orvel::DefaultColours(picture.mode, request.foreground, request.background);
  for (std::size_t i = 0; i < options.foreground.size(); ++i) request.foreground[i] = options.foreground[i];
  for (std::size_t i = 0; i < options.background.size(); ++i) request.background[i] = options.background[i];

  const std::string modulePath = options.modulePath.empty() ? standin::DefaultModulePath() : options.modulePath;
  standin::Module module;
  if (!(problem = standin::LoadModule(modulePath, module)).empty()) {
    return Fail("cannot load the module '" + modulePath + "': " + problem);
  }

  orvel::ProgressBar bar =
      orvel::MakeProgressBar(options.quiet, options.filter == standin::Filter::plain ? "render" : "difference");
  request.tickCount = orvel::ClockTicks();
  if (!(problem = ReadTestFaults(request)).empty()) return Fail(problem, kExitUsage);
  request.shouldStop = [] { return gStopSignal != 0; };
  request.onProgress = [&bar](std::int32_t done, std::int32_t total) { orvel::ShowProgress(bar, done, total); };
  const orvel::RunOutcome outcome = orvel::RunModule(module, picture, request);
  orvel::EndProgress(bar);
  standin::UnloadModule(module);

  if (outcome.result == 1 || gStopSignal) return Cancelled();
  if (outcome.result != 0) {
    return Fail("the filter failed: " + orvel::ResultText(outcome.result) + " (" + std::to_string(outcome.result) +
                ")");
  }
  if (!outcome.errors.empty()) return Fail("the module broke the host interface: " + outcome.errors.front());
  std::uint32_t seed = 0;
  const bool seedKnown = orvel::FindSeed(outcome.written, seed);

  orvel::PendingFile pending;
  if (!(problem = orvel::OpenPending(options.output, pending)).empty()) return Fail(problem);
  problem = orvel::WritePicture(pending.fd, pending.finalPath, format, picture, options.write);
  pending.fd = -1;
  if (!problem.empty()) {
    orvel::DiscardPending(pending);
    return Fail("cannot write " + Named(options.output, "standard output") + ": " + problem);
  }
  if (gStopSignal) {
    orvel::DiscardPending(pending);
    return Cancelled();
  }
  if (!options.recordPath.empty()) {
    if (!(problem =
              orvel::WriteTextFile(options.recordPath, orvel::FormatRecording(outcome.written), options.write.sync))
             .empty()) {
      orvel::DiscardPending(pending);
      return Fail(problem);
    }
  }
  if (!(problem = orvel::CommitPending(pending, options.write.sync)).empty()) return Fail(problem);
  // Standard output may be the picture itself.
  if (seedKnown && !options.quiet) std::fprintf(toStandardOutput ? stderr : stdout, "seed %u\n", seed);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Main(argc, argv);
  } catch (const std::bad_alloc&) {
    return Fail("out of memory");
  }
}
