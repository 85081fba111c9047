// A globals block and host record of the test's own, for operations that
// only read and write the records.
#pragma once

#include <cstring>

#include "host_abi/filter_globals.h"

struct LocalRun {
  plugin::HostRecord record;
  plugin::FilterGlobals state;
  plugin::FilterGlobals* block = &state;
  plugin::GlobalsHandle handle() { return &block; }

  LocalRun(std::int16_t top, std::int16_t left, std::int16_t bottom, std::int16_t right, std::int16_t planes) {
    std::memset(&record, 0, sizeof record);
    std::memset(&state, 0, sizeof state);
    state.hostRecord = &record;
    record.filterArea = plugin::HostRect16{top, left, bottom, right};
    record.planeCount = planes;
  }
};
