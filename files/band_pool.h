// Encoding a picture in bands on several threads, handed over in order.
//
// The bands are fixed by the picture, never by the number of threads, so the
// bytes that come out are the same however many threads made them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "files/one_line.h"
#include "host/problem.h"

namespace orvel {

// The cores this process may run on, as nproc counts them (at least 1).
std::int32_t AvailableCores();

struct BandWork {
  std::int32_t bands = 0;
  std::int32_t threads = 1;  // 1: everything on the calling thread
  // The most a slot holds once its band is encoded. With it, there are
  // enough slots to hold a share of the picture, so the threads seldom wait
  // for the calling thread to hand a band over; without it, two per thread.
  std::size_t slotBytes = 0;
  // Encodes band `band` into slot `slot` (0 to SlotCount - 1) on worker
  // thread `worker` (0 to WorkerCount - 1), which encodes one band at a time:
  // what lives only while a band is encoded can be the worker's.
  std::function<host::Problem(std::int32_t band, std::int32_t slot, std::int32_t worker)> encode;
  // Takes band `band` from its slot; the calling thread, in band order. The
  // slot is reused once this returns.
  std::function<host::Problem(std::int32_t band, std::int32_t slot)> emit;
  // Asked before each band is started; true ends the work.
  std::function<bool()> shouldStop;
};

// What the slots may hold together beyond the picture, when the work says
// how much one holds.
constexpr std::size_t kSlotsBytes = std::size_t(32) << 20;

// How many slots the work needs: bands in flight at once. Two per thread at
// least, and as many more as kSlotsBytes holds.
std::int32_t SlotCount(const BandWork& work);

// How many threads encode, the calling one included.
std::int32_t WorkerCount(const BandWork& work);

// Runs every band. Answers no problem when all were emitted, kCancelled
// when shouldStop ended it, else the first failure.
host::Problem RunBands(const BandWork& work);

}  // namespace orvel
