#include "cli/stop_signals.h"

#include <semaphore.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <mutex>
#include <system_error>
#include <thread>

#include "files/one_line.h"
#include "files/safe_output.h"

namespace orvel {

namespace {

// The signal that asked the run to stop, 0 while none did. The host's abort
// poll reads it, so the module stops at its next poll; encoder threads and
// batch workers read it too, so it is atomic (lock-free, hence safe to set in
// a signal handler), not merely volatile.
std::atomic<int> gStopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Posted at the first stop (sem_post may be called in a signal handler).
sem_t gStopPosted;

// How long a run may take to end once asked to stop: some steps cannot
// ask (a library decoding a large file in one call, a wait in the kernel).
constexpr int kStopGraceMilliseconds = 1000;

// Ends the run as a stop would, once the grace has passed: "cancelled", no
// temporary file left, the stop's exit status. A commit under way is
// finished first, as ending it half done could lose the file put aside.
void Watchdog() {
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);  // the signals go to the run's own threads
  while (sem_wait(&gStopPosted) != 0) {
    if (errno != EINTR) return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(kStopGraceMilliseconds));
  while (PlacingFiles()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  DiscardPendingOnSignal();
  static constexpr char kMessage[] = "orvel: cancelled\n";
  (void)!write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
  _exit(128 + gStopSignal.load());
}

void OnStopSignal(int signal) {
  int none = 0;
  if (gStopSignal.compare_exchange_strong(none, signal)) {
    sem_post(&gStopPosted);
    return;
  }
  // A second one ends the process at once, leaving no temporary file.
  DiscardPendingOnSignal();
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  raise(signal);
}

}  // namespace

void CatchStopSignals() {
  static std::once_flag started;
  std::call_once(started, [] {
    if (sem_init(&gStopPosted, 0, 0) != 0) return;
    try {
      std::thread(Watchdog).detach();
    } catch (const std::system_error&) {
      // Without it a stop is still heard wherever the run asks.
    }
  });
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  for (int signal : kStopSignals) sigaddset(&action.sa_mask, signal);
  for (int signal : kStopSignals) sigaction(signal, &action, nullptr);
}

bool StopAsked() { return gStopSignal != 0; }

Status Cancelled() { return Failure(kCancelled, 128 + (gStopSignal != 0 ? gStopSignal.load() : SIGINT)); }

}  // namespace orvel
