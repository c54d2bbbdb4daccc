#pragma once

#include "base/descriptor.h"

#include <atomic>

namespace corvane::base {

/// A flag that one thread sets and another can wait for beside its sockets: the descriptor is
/// readable while it is set.
class Event {
public:
  /// Throws `SystemError`.
  Event();

  void set();
  void clear();
  bool is_set() const { return is_set_; }

  int descriptor() const { return descriptor_.get(); }

private:
  Descriptor descriptor_;
  std::atomic<bool> is_set_ = false;
};

} // namespace corvane::base
