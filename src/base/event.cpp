#include "base/event.h"

#include "base/error.h"

#include <sys/eventfd.h>

namespace corvane::base {

Event::Event() : descriptor_(check_system_call(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))) {}

void Event::set() {
  is_set_ = true;
  ::eventfd_write(descriptor(), 1);
}

void Event::clear() {
  is_set_ = false;
  eventfd_t count = 0;
  ::eventfd_read(descriptor(), &count);
}

} // namespace corvane::base
