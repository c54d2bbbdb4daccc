#pragma once

#include <array>
#include <csignal>
#include <functional>

namespace corvane::base {

/// Destructors do not run when Ctrl-C, a hang-up or a termination request ends the process. While
/// one of these lives, its `clean_up` does, and the process then still dies of that signal. They
/// belong to the main thread, and must be destroyed in the reverse order of their creation.
class FatalSignalGuard {
public:
  /// `clean_up` runs in a signal handler, so it may make only async-signal-safe calls.
  explicit FatalSignalGuard(std::function<void()> clean_up);
  FatalSignalGuard(const FatalSignalGuard&) = delete;
  FatalSignalGuard& operator=(const FatalSignalGuard&) = delete;
  ~FatalSignalGuard();

  static constexpr std::array signals{SIGHUP, SIGINT, SIGQUIT, SIGTERM};

private:
  static void clean_up_and_die(int signal);

  std::function<void()> clean_up_;
  const FatalSignalGuard* outer_;
  std::array<sighandler_t, signals.size()> outer_handlers_{};
};

/// Holds back the signals of `FatalSignalGuard` while it lives, so that a step and the record of it
/// that a guard's `clean_up` reads, such as a file and its name, happen as one.
class DeferredFatalSignals {
public:
  DeferredFatalSignals();
  DeferredFatalSignals(const DeferredFatalSignals&) = delete;
  DeferredFatalSignals& operator=(const DeferredFatalSignals&) = delete;
  ~DeferredFatalSignals();

private:
  sigset_t previous_{};
};

} // namespace corvane::base
