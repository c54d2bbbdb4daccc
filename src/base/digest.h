#pragma once

// Digests and the text encodings of raw bytes.

#include <optional>
#include <string>
#include <string_view>

namespace corvane::base {

/// The 32 raw bytes of the digest.
std::string sha256(std::string_view bytes);

/// Two lower-case digits for each byte.
std::string to_hex(std::string_view bytes);

inline std::string sha256_hex(std::string_view bytes) { return to_hex(sha256(bytes)); }

/// The URL-safe alphabet, without padding.
std::string to_base64url(std::string_view bytes);

/// Strict: the standard alphabet with padding, no white space and no stray bits; else none.
std::optional<std::string> from_base64(std::string_view text);

/// Takes a time that depends on the lengths only, for comparing secrets.
bool equals_in_constant_time(std::string_view left, std::string_view right);

} // namespace corvane::base
