#pragma once

#include "base/url.h"

namespace corvane::core {

/// Hands the URL to `xdg-open`, and does not wait for the browser to close. Throws `Error` when the
/// opener cannot be started or fails at once.
void open_browser(const base::Url& url);

} // namespace corvane::core
