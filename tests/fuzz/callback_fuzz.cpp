// Whatever reaches the sign-in's listener, only a request with the right state is the callback.

#include "auth/callback.h"
#include "base/error.h"
#include "fuzz.h"

#include <sys/socket.h>

#include <array>

void corvane::fuzz(std::string_view input) {
  std::array<int, 2> ends{};
  base::check_system_call(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, ends.data()));
  const base::Descriptor browser(ends[0]);
  base::write_all(browser.get(), input.substr(0, 65536));
  ::shutdown(browser.get(), SHUT_WR);

  const auto callback =
      auth::serve_callback_connection(base::Descriptor(ends[1]), "s3", base::Deadline::never());
  if (callback)
    require(auth::values_named(callback->parameters, "state") == std::vector<std::string>{"s3"});
}
