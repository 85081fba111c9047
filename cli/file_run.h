// The run of one file, as `orvel render|difference [INPUT] -o OUTPUT` makes
// it: the output checked, a recipe replayed, the picture read or made, the
// filter run through the host, the picture and its recording written whole
// or not at all. A batch runs each of its files through the same steps.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "cli/options.h"
#include "cli/recording.h"
#include "cli/run_filter.h"
#include "cli/status.h"
#include "files/image_files.h"
#include "files/picture.h"
#include "files/safe_output.h"
#include "host/host.h"

namespace orvel {

using Warn = std::function<void(const std::string& warning)>;

// A file's steps up to the filter: its output checked, its picture made or
// read, the request it runs with. Warnings go to `warn`.
Status PrepareFile(Options& options, FileFormat& format, RunRequest& request, Picture& picture, const Warn& warn);

// The module --module names, else the one this build or installation has.
Status LoadFilterModule(const Options& options, host::OwnedModule& owned);
// "looked for A and B": the places a module is searched for when --module names none.
std::string LookedFor();

// Runs the filter over the picture; the request's fresh seed and progress
// reports are the caller's.
Status FilterPicture(const host::Module& module, Picture& picture, RunRequest& request, RunOutcome& outcome);

// The run's recipe, which the picture and the recording carry.
void SetRecipe(const Options& options, FileFormat format, const RunRequest& request, const RunOutcome& outcome,
               Picture& picture);

// A file's picture and recording, written whole beside their targets and
// not yet in place, with the seed to be told before they are.
struct WrittenOutputs {
  std::unique_ptr<PendingFile> picture, recording;
  std::optional<std::uint32_t> seed;  // none: nothing to tell (-q, or no seed)
  bool sync = false;
};

// Writes the picture and the recording beside their targets; a failure or
// a stop leaves neither target changed (each pending file is dropped when
// it goes, unless it was put in place). --strip leaves the recipe out of the
// picture; the recording holds it still.
Status WriteOutputs(const Options& options, FileFormat format, Picture& picture, const RecordedItems& recorded,
                    WrittenOutputs& written);
// Puts both in place, all or none.
Status PlaceOutputs(WrittenOutputs& written);

// "orvel: warning: ..." on standard error.
void PrintWarning(const std::string& warning);

// The whole run of one file: warnings on standard error, a progress bar
// while the filter runs, "seed N" before the picture is put in place.
Status RunFile(Options options);

}  // namespace orvel
