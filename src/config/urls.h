#pragma once

// Which servers we are willing to talk to. Failures are `Error`s.

#include "base/url.h"

#include <string>
#include <string_view>

namespace corvane::config {

/// HTTPS, or HTTP to a loopback host, without credentials. `label` names the URL in messages.
base::Url validate_service_url(std::string_view text, std::string_view label);

/// The origin of a platform, without a trailing slash. Origins are compared as these texts.
std::string parse_base_url(std::string_view text);

/// A URL that is opened in a browser or used as an endpoint.
base::Url parse_browser_url(std::string_view text);
std::optional<base::Url> try_parse_browser_url(std::string_view text);

} // namespace corvane::config
