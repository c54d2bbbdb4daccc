#pragma once

// The loopback server to which the browser brings the authorization code.

#include "base/percent_encoding.h"
#include "http/listener.h"

namespace corvane::auth {

struct CallbackLimits {
  base::Duration overall = std::chrono::seconds(300);
  base::Duration request_head = std::chrono::seconds(2);
};

/// The browser's request with the right state, which still waits for its answer.
struct Callback {
  base::Descriptor connection;
  base::FormFields parameters;

  void redirect_to(std::string_view url);
  void report_failure();
};

/// Answers stray requests, one at a time, until one carries `state`.
Callback await_callback(const http::Listener& listener, std::string_view state,
                        CallbackLimits limits = {});

/// Serves one connection. None when it was not the callback, and has been answered.
std::optional<Callback> serve_callback_connection(base::Descriptor connection,
                                                  std::string_view state, base::Deadline deadline);

std::vector<std::string> values_named(const base::FormFields& fields, std::string_view name);

} // namespace corvane::auth
