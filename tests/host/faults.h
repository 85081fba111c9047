// Failures a test injects into the host's services, through the host's
// failService seam. Counts are 1-based over the host's lifetime; 0 is off.
#pragma once

#include <cstdint>

#include "host/host.h"

namespace host {

struct Faults {
  std::int32_t failAllocation = 0;      // this buffer allocation fails...
  std::int16_t allocationError = -108;  // ...with this code (0 means -108)
  bool newHandleFails = false;          // NewHandle answers null
  std::int16_t readIntegerError = 0;    // readInteger answers this code
  std::int16_t writeIntegerError = 0;   // writeInteger answers this code
  std::int32_t stopAtAbortPoll = 0;     // this abort poll answers stop
};

// The seam that makes these failures, for Settings::failService.
inline FailService Failing(const Faults& faults) {
  return [faults](Service service, std::int32_t call) -> std::int16_t {
    switch (service) {
      case Service::allocation:
        // A success always comes with a buffer: an injected failure is never 0.
        if (call != faults.failAllocation) return 0;
        return faults.allocationError != 0 ? faults.allocationError : kResultOutOfMemory;
      case Service::newHandle:
        return faults.newHandleFails ? 1 : 0;
      case Service::readInteger:
        return faults.readIntegerError;
      case Service::writeInteger:
        return faults.writeIntegerError;
      case Service::abortPoll:
        return call == faults.stopAtAbortPoll ? 1 : 0;
    }
    return 0;
  };
}

}  // namespace host
