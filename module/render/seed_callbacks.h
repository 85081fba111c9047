// The two parameter callbacks: the run's seed, recorded under FlRs.
#pragma once

#include <cstdint>

#include "../host/filter_globals.h"
#include "../host/script_params.h"

// Records the seed; true when the host took it without error.
std::uint8_t WriteSeedCallback(GlobalsHandle globals, ScriptParams* params, StreamRef* stream, std::int16_t* errorWord);
// Takes a recorded seed (the last one wins) unless replayMode is 1; true when
// the error word is 0 at the end.
std::uint8_t ReadSeedCallback(GlobalsHandle globals, ScriptParams* params, StreamRef* stream, std::int16_t* errorWord);
