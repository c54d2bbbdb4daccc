#pragma once

#include <string>
#include <string_view>

namespace corvane::http {

/// From our own table, never from the server; empty for an unknown status.
std::string_view reason_phrase(int status);

/// "404 Not Found".
std::string status_text(int status);

} // namespace corvane::http
