/*
 * The handler only notes the signal number in an atomic; the window's timer collects it later, so
 * no shut-down work runs in signal context.
 */
#include "Common/MainWindow/TerminationSignal.h"

#include <atomic>
#include <csignal>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT};
struct sigaction g_previous[2];
bool g_installed = false;
std::atomic<bool> g_accepting{false};
std::atomic<int> g_request{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "used from a signal handler");

void OnTerminationSignal(int signal) {
  if (!g_accepting.load()) {
    // No loop to end in order: the signal's default effect.
    std::signal(signal, SIG_DFL);
    // The signal is blocked while its own handler runs, so the default effect strikes once this
    // handler returns.
    std::raise(signal);
    return;
  }
  g_request.store(signal);
}

}  // namespace

void InstallTerminationSignals() {
  // A second pass would save our own handler as the previous one and lose the original.
  if (g_installed) return;
  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  // Interrupted system calls resume instead of failing with EINTR.
  action.sa_flags = SA_RESTART;
  for (int i = 0; i < 2; ++i) sigaction(kSignals[i], &action, &g_previous[i]);
  g_installed = true;
}

void AcceptTerminationRequests(bool accept) {
  if (!accept) g_request.store(0);
  g_accepting.store(accept);
}

int TakeTerminationRequest() { return g_request.exchange(0); }

void RestoreTerminationSignals() {
  if (!g_installed) return;
  g_accepting.store(false);
  for (int i = 0; i < 2; ++i) sigaction(kSignals[i], &g_previous[i], nullptr);
  g_request.store(0);
  g_installed = false;
}
