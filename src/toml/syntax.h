#pragma once

// The one door to toml++.
// For use inside toml/ only.

#define TOML_HEADER_ONLY 0
#define TOML_ENABLE_FORMATTERS 0
#define TOML_MAX_NESTED_VALUES 64

// toml++ asserts, or under NDEBUG lets the compiler assume, things that malformed input such as
// "[=" makes false. So it is compiled without NDEBUG and with an assertion that does nothing.
#define TOML_ASSERT(condition) static_cast<void>(0)
#pragma push_macro("NDEBUG")
#undef NDEBUG
#include <toml++/toml.h>
#pragma pop_macro("NDEBUG")

#include <string_view>

namespace corvane::toml {

/// The position of the last byte of the string that opens at `start`.
size_t end_of_string(std::string_view text, size_t start);

/// Throws an `Error` that gives a position and never quotes the text, which may hold a secret.
::toml::table parse_table(std::string_view text);

} // namespace corvane::toml
