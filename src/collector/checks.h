#pragma once

// Rules for the values that end up with a tool that runs as root. Failures are usage failures.

#include <string>
#include <string_view>

namespace corvane::collector {

/// wss or https; ws or http too under `plaintext`. Fails with `collector_endpoint_invalid`.
void validate_enrollment_endpoint(std::string_view text, bool plaintext);

/// `--repo-url` without its trailing slashes. TLS is all that vouches for the repository's signing
/// key, so anything but https or the local host fails with `collector_repo_url_invalid`.
std::string_view repository_base(std::string_view repo_url);

/// Fails with `collector_ca_file_invalid`.
void check_ca_file(const std::string& path);

/// Not empty, and only letters, digits and `._~+/=-`.
bool is_bearer_token_text(std::string_view text);

/// 1 to 200 characters, not blank, and without control characters.
bool is_collector_label(std::string_view value);

/// Fails with `collector_label_invalid`, naming the `option` that the value came from.
void validate_collector_label(std::string_view value, std::string_view option);

} // namespace corvane::collector
