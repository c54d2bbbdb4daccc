#pragma once

#include <string>
#include <string_view>

namespace corvane::base {

/// The host of a URL in its one canonical spelling, by the WHATWG rules: a lower-case ASCII domain,
/// a dotted IPv4 address or a bracketed IPv6 address. Under a scheme that is not `special` a name
/// is only escaped. Throws `Error`.
std::string parse_url_host(std::string_view text, bool special);

} // namespace corvane::base
