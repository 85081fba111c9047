// Stopping a run from outside: SIGINT, SIGTERM, SIGHUP and SIGQUIT ask it to
// stop, and every long step (reading, the module's abort poll, encoding, a
// batch's workers) asks whether one did. A run that has not ended a second
// after the stop (a step that cannot ask) is ended as cancelled all the
// same. A second signal ends the process at once, leaving no temporary file.
#pragma once

#include "cli/status.h"

namespace orvel {

// Without SA_RESTART: a wait for input (a FIFO's open, a pipe's read) ends
// with EINTR, and the stop is seen there.
void CatchStopSignals();
bool StopAsked();
// "cancelled", with the exit status of the signal that asked (130 for SIGINT).
Status Cancelled();

}  // namespace orvel
