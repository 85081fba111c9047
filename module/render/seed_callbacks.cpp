/*
 * Carries the run's seed to and from the host's script parameters. StartRender and FinishRender
 * pass these callbacks to the descriptor utilities.
 */
#include "seed_callbacks.h"

std::uint8_t WriteSeedCallback(GlobalsHandle globals, ScriptParams* params, StreamRef* stream,
                               std::int16_t* errorWord) {
  params->recordMode = kRecordModeWritten;
  const std::int16_t code =
      params->writeServices->writeInteger(*stream, kSeedKey, static_cast<std::int32_t>(Globals(globals)->seed));
  *errorWord = code;
  return code == 0;
}

std::uint8_t ReadSeedCallback(GlobalsHandle globals, ScriptParams* params, StreamRef* stream, std::int16_t* errorWord) {
  std::uint32_t key = 0;
  bool more = params->readServices->nextKey(*stream, &key, nullptr, nullptr) != 0;
  while (more) {
    // Stops on an error that was set before the first key or by the previous read, so no later key
    // can overwrite it.
    if (*errorWord != 0) return false;
    if (key == kSeedKey) {
      std::int32_t value = 0;
      const std::int16_t code = params->readServices->readInteger(*stream, &value);
      *errorWord = code;
      // The value is read even when the fresh seed is to be kept, so a failing read is reported in
      // either mode.
      if (code == 0 && params->replayMode != kReplayKeepFreshSeed)
        Globals(globals)->seed = static_cast<std::uint32_t>(value);
    }
    more = params->readServices->nextKey(*stream, &key, nullptr, nullptr) != 0;
  }
  return *errorWord == 0;
}
