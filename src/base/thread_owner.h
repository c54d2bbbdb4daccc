#pragma once

// Members of an object that only one thread may call, checked in every build, because the tests
// run the release build: a load and a compare beside each call.

#include <atomic>
#include <thread>

namespace corvane::base {

/// The one thread that may call some members of an object: the first that calls one of them.
class ThreadOwner {
public:
  /// Ends the process, naming `what`, when a thread other than the owner calls it.
  void check(const char* what) {
    std::thread::id owner{};
    const std::thread::id caller = std::this_thread::get_id();
    if (!owner_.compare_exchange_strong(owner, caller) && owner != caller) fail(what);
  }

private:
  [[noreturn]] static void fail(const char* what);

  std::atomic<std::thread::id> owner_{};
};

} // namespace corvane::base
