// The standard streams as the run found them.
#pragma once

namespace orvel {

// Descriptors 0 to 2 that are closed get /dev/null, so that no file the run
// opens takes their number: a batch worker's picture would get the lines
// printed on standard output or error. Called first thing.
void OpenClosedStandardStreams();

// Whether standard output was closed when the run started: a seed printed
// on the /dev/null in its place is not told.
bool StandardOutputWasClosed();

}  // namespace orvel
