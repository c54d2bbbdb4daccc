#pragma once

// A process that holds one lock while it waits for another must take them in the one order that
// every process keeps, or two processes that each hold what the other waits for wait until a time
// limit. Each kind of lock has a rank in that order, and a thread that holds a lock may take only
// one of the same rank or a higher one. This is checked in every build, because the tests run the
// release build: it costs a short list per thread, beside a system call that takes the lock.

#include "base/descriptor.h"

#include <string_view>

namespace corvane::base {

struct LockKind {
  int rank;
  std::string_view name;
};

/// A lock that this thread holds, for the order's sake: from when it is taken until it is
/// destroyed, which must be on the thread that took it.
class HeldLock {
public:
  HeldLock() = default;
  HeldLock(HeldLock&& other) noexcept;
  HeldLock& operator=(HeldLock&& other) noexcept;
  ~HeldLock() { release(); }

  /// Checks the order before `take` waits for the lock, and ends the process when this thread
  /// holds a lock of a higher rank, naming both. `take` may wait on another thread.
  template <class Take> static HeldLock take(const LockKind& kind, Take&& take) {
    check_order(kind);
    return HeldLock(kind, take());
  }

  const Descriptor& descriptor() const { return descriptor_; }

private:
  HeldLock(const LockKind& kind, Descriptor descriptor);
  static void check_order(const LockKind& kind);
  void release();

  const LockKind* kind_ = nullptr;
  Descriptor descriptor_;
};

} // namespace corvane::base
