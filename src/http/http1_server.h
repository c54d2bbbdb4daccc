#pragma once

#include "http/server_connection.h"

namespace corvane::http {

/// Serves the requests one after another, on this thread.
Ending serve_http1(ServerConnection& connection);

} // namespace corvane::http
