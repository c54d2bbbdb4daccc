#pragma once

#include "http/server_connection.h"

namespace corvane::http {

/// Moves the frames on this thread, and gives each request a thread of its own. Returns when they
/// have all ended. `connection.input` starts with the client's preface.
void serve_http2(ServerConnection& connection);

} // namespace corvane::http
