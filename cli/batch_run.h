// The run of a batch: several INPUTs, or --count new canvases, each file run
// as a single run would be (file_run.h), several at once.
#pragma once

#include "cli/options.h"
#include "cli/status.h"

namespace orvel {

// Each file's failure is printed as it happens and the others go on; the
// answer fails when any file did (with nothing more to print), or tells a
// stop or a problem of the batch as a whole.
Status RunBatch(const Options& options);

}  // namespace orvel
