#include "config/urls.h"

#include "base/error.h"
#include "base/unicode.h"

namespace corvane::config {

base::Url validate_service_url(std::string_view text, std::string_view label) {
  base::Url url = base::with_context(
      fmt::format("invalid {} {}", label, base::quoted(base::hide_url_credentials(text))),
      [&] { return base::Url::parse(text); });
  if (url.scheme != "https" && url.scheme != "http") {
    throw base::Error("{} must use HTTPS, or HTTP for a loopback address", label);
  }
  if (url.has_credentials()) throw base::Error("{} must not contain a username or password", label);
  if (url.scheme == "http" && !url.has_loopback_host()) {
    throw base::Error("{} must use HTTPS unless it targets a loopback address", label);
  }
  return url;
}

std::string parse_base_url(std::string_view text) {
  const base::Url url = validate_service_url(text, "Corvane base URL");
  if (url.path != "/" || url.query || url.fragment) {
    throw base::Error("Corvane base URL must be an origin without a path, query, or fragment");
  }
  return url.origin();
}

base::Url parse_browser_url(std::string_view text) {
  return validate_service_url(text, "browser URL");
}

std::optional<base::Url> try_parse_browser_url(std::string_view text) {
  try {
    return parse_browser_url(text);
  } catch (const base::Error&) {
    return std::nullopt;
  }
}

} // namespace corvane::config
