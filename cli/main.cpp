// orvel: runs the Orvel filter module over image files from the shell.
#include <csignal>
#include <cstdio>
#include <new>
#include <string>

#include "cli/batch_run.h"
#include "cli/file_run.h"
#include "cli/options.h"
#include "cli/standard_streams.h"
#include "cli/status.h"
#include "host/host.h"
#include "orvel_version.h"

namespace {

void PrintVersion() {
  std::printf("orvel %s\n", ORVEL_VERSION_TEXT);
  const std::string module = host::DefaultModulePath();
  if (!module.empty()) {
    std::printf("module: %s\n", module.c_str());
  } else {
    std::printf("module: none found (%s)\n", orvel::LookedFor().c_str());
  }
}

int Main(int argc, char** argv) {
  orvel::OpenClosedStandardStreams();
  // A reader that goes away makes a write fail with EPIPE, which is
  // reported and undoes the run's outputs, rather than end the process.
  std::signal(SIGPIPE, SIG_IGN);
  orvel::Options options;
  if (const host::Problem problem = orvel::ParseOptions(argc, argv, options))
    return Report(orvel::Failure(problem.reason, orvel::kExitUsage));
  if (options.help) {
    std::fputs(orvel::HelpText().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    PrintVersion();
    return 0;
  }
  return Report(options.Batch() ? orvel::RunBatch(options) : orvel::RunFile(options));
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Main(argc, argv);
  } catch (const std::bad_alloc&) {
    return Report(orvel::Failure("out of memory"));
  }
}
