#include "base/fatal_signals.h"

#include <atomic>

namespace corvane::base {

namespace {

// A signal handler can reach nothing but globals.
constinit std::atomic<const FatalSignalGuard*> innermost_guard{nullptr};

} // namespace

FatalSignalGuard::FatalSignalGuard(std::function<void()> clean_up)
    : clean_up_(std::move(clean_up)), outer_(innermost_guard) {
  innermost_guard = this;
  for (size_t i = 0; i < signals.size(); ++i) {
    outer_handlers_[i] = std::signal(signals[i], clean_up_and_die);
    if (outer_handlers_[i] == SIG_IGN) std::signal(signals[i], SIG_IGN); // as under nohup
  }
}

FatalSignalGuard::~FatalSignalGuard() {
  for (size_t i = 0; i < signals.size(); ++i) std::signal(signals[i], outer_handlers_[i]);
  innermost_guard = outer_;
}

void FatalSignalGuard::clean_up_and_die(int signal) {
  for (const FatalSignalGuard* guard = innermost_guard; guard != nullptr; guard = guard->outer_) {
    guard->clean_up_();
  }
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

DeferredFatalSignals::DeferredFatalSignals() {
  sigset_t deferred;
  sigemptyset(&deferred);
  for (const int signal : FatalSignalGuard::signals) sigaddset(&deferred, signal);
  pthread_sigmask(SIG_BLOCK, &deferred, &previous_);
}

DeferredFatalSignals::~DeferredFatalSignals() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

} // namespace corvane::base
