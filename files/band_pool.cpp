#include "files/band_pool.h"

#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace orvel {

namespace {

enum class BandState : std::uint8_t { waiting, done };

struct Shared {
  std::mutex mutex;
  std::condition_variable changed;
  std::int32_t next = 0;     // the next band to start
  std::int32_t emitted = 0;  // bands handed over so far
  std::vector<BandState> states;
  host::Problem failure;  // the first, under the mutex
  bool stopped = false;
};

host::Problem Encode(const BandWork& work, std::int32_t band, std::int32_t slots, std::int32_t worker) {
  // A worker thread cannot let an exception escape; report it instead.
  try {
    return work.encode(band, band % slots, worker);
  } catch (const std::bad_alloc&) {
    return "out of memory";
  }
}

// Under the mutex: whether a band may start, once the band its slot held
// has been handed over.
bool CanStart(const BandWork& work, std::int32_t slots, const Shared& shared) {
  return shared.next < work.bands && shared.next < shared.emitted + slots;
}

// Encodes the next band; called with the lock held, returns with it held.
void EncodeNext(const BandWork& work, std::int32_t slots, std::int32_t worker, Shared& shared,
                std::unique_lock<std::mutex>& lock) {
  const std::int32_t band = shared.next++;
  lock.unlock();
  host::Problem problem = work.shouldStop && work.shouldStop() ? kCancelled : Encode(work, band, slots, worker);
  lock.lock();
  if (problem && !shared.stopped) {
    shared.stopped = true;
    shared.failure = std::move(problem);
  }
  shared.states[std::size_t(band)] = BandState::done;
  shared.changed.notify_all();
}

void Work(const BandWork& work, std::int32_t slots, std::int32_t worker, Shared& shared) {
  std::unique_lock lock(shared.mutex);
  for (;;) {
    shared.changed.wait(lock,
                        [&] { return shared.stopped || shared.next >= work.bands || CanStart(work, slots, shared); });
    if (shared.stopped || shared.next >= work.bands) return;
    EncodeNext(work, slots, worker, shared, lock);
  }
}

host::Problem RunOnCaller(const BandWork& work) {
  for (std::int32_t band = 0; band < work.bands; ++band) {
    if (work.shouldStop && work.shouldStop()) return kCancelled;
    host::Problem problem = work.encode(band, 0, 0);
    if (!problem) problem = work.emit(band, 0);
    if (problem) return problem;
  }
  return {};
}

}  // namespace

std::int32_t AvailableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(1, CPU_COUNT(&set));
}

std::int32_t SlotCount(const BandWork& work) {
  if (work.threads <= 1 || work.bands <= 1) return 1;
  // At least twice the threads: every thread can start its next band while
  // the calling thread still encodes one of its own or hands one over. While
  // it does, the others run ahead by as many bands as there are slots.
  const std::size_t fit = work.slotBytes == 0 ? 0 : kSlotsBytes / work.slotBytes;
  return std::int32_t(
      std::min<std::size_t>(std::size_t(work.bands), std::max<std::size_t>(2 * std::size_t(work.threads), fit)));
}

std::int32_t WorkerCount(const BandWork& work) { return SlotCount(work) == 1 ? 1 : std::min(work.threads, work.bands); }

host::Problem RunBands(const BandWork& work) {
  const std::int32_t slots = SlotCount(work);
  if (slots == 1) return RunOnCaller(work);
  Shared shared;
  shared.states.assign(std::size_t(work.bands), BandState::waiting);
  // The calling thread is one of them: it hands the bands over in order and
  // encodes while the next one is not ready, so it seldom waits.
  std::vector<std::thread> threads;
  // Worker 0 is the calling thread.
  const std::int32_t workers = WorkerCount(work);
  for (std::int32_t worker = 1; worker < workers; ++worker) {
    try {
      threads.emplace_back(Work, std::cref(work), slots, worker, std::ref(shared));
    } catch (const std::system_error&) {
      break;  // the ones that started do the work
    }
  }

  std::unique_lock lock(shared.mutex);
  for (std::int32_t band = 0; band < work.bands;) {
    shared.changed.wait(lock, [&] {
      return shared.stopped || shared.states[std::size_t(band)] == BandState::done || CanStart(work, slots, shared);
    });
    if (shared.stopped) break;
    if (shared.states[std::size_t(band)] != BandState::done) {
      EncodeNext(work, slots, 0, shared, lock);
      continue;
    }
    lock.unlock();
    host::Problem problem = work.emit(band, band % slots);
    lock.lock();
    shared.emitted = ++band;
    if (problem && !shared.stopped) {
      shared.stopped = true;
      shared.failure = std::move(problem);
    }
    shared.changed.notify_all();
  }
  lock.unlock();
  for (std::thread& t : threads) t.join();
  return shared.failure;
}

}  // namespace orvel
