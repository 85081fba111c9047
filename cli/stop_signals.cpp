#include "cli/stop_signals.h"

#include <signal.h>

#include <atomic>
#include <csignal>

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

void OnStopSignal(int signal) {
  int none = 0;
  if (gStopSignal.compare_exchange_strong(none, signal)) return;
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
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  for (int signal : kStopSignals) sigaddset(&action.sa_mask, signal);
  for (int signal : kStopSignals) sigaction(signal, &action, nullptr);
}

bool StopAsked() { return gStopSignal != 0; }

Status Cancelled() { return Failure(kCancelled, 128 + (gStopSignal != 0 ? gStopSignal.load() : SIGINT)); }

}  // namespace orvel
