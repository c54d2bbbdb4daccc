#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::base {

/// Escapes control characters, everything beyond ASCII, and the bytes of `also`.
std::string percent_encode(std::string_view text, std::string_view also);

/// A "%" that no two hexadecimal digits follow stays as it is.
std::string percent_decode(std::string_view text);

/// One name or value of a form: letters, digits and `*-._` stay, and a space becomes "+".
std::string urlencode(std::string_view text);

using FormFields = std::vector<std::pair<std::string, std::string>>;

/// application/x-www-form-urlencoded, as in request bodies and queries.
std::string encode_form(const FormFields& fields);
FormFields decode_form(std::string_view text);

} // namespace corvane::base
