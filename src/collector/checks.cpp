#include "collector/checks.h"

#include "base/files.h"
#include "base/path.h"
#include "base/text.h"
#include "base/unicode.h"
#include "base/url.h"
#include "core/errors.h"

#include <algorithm>

namespace corvane::collector {

namespace {

using core::ErrorCategory;

constexpr size_t label_length_limit = 200;

bool is_control(char32_t code_point) {
  return code_point < 0x20 || (code_point >= 0x7F && code_point <= 0x9F);
}

bool has_character(std::string_view text, bool (*matches)(char32_t)) {
  bool found = false;
  base::for_each_character(
      text, [&](char32_t code_point, std::string_view) { found |= matches(code_point); });
  return found;
}

base::Url parse_url_option(std::string_view option, std::string_view text) {
  return base::with_context(
      fmt::format("`{} {}` is not a URL", option, base::hide_url_credentials(text)),
      [&] { return base::Url::parse(text); });
}

void check_endpoint(std::string_view text, bool plaintext) {
  const std::string scheme = parse_url_option("--endpoint", text).scheme;
  // The parser drops or escapes these, but the enrolment tool gets the text as it stands.
  if (has_character(text, base::is_terminal_unsafe)) {
    throw base::Error("`--endpoint {}` is not a URL: it has a control or invisible character",
                      text);
  }
  if (scheme == "wss" || scheme == "https") return;
  if (scheme != "ws" && scheme != "http") {
    throw base::Error("the endpoint must be a wss:// or https:// URL, not {}://", scheme);
  }
  if (plaintext) return;
  throw base::Error("{} isn't encrypted, so the enrollment token would cross the network in the "
                    "clear; use a wss:// endpoint or pass --plaintext",
                    text);
}

void check_repository(std::string_view text) {
  const base::Url url = parse_url_option("--repo-url", text);
  // Narrower than `Url::has_loopback_host`, which takes all of 127.0.0.0/8: what comes from here is
  // installed by root, so plain HTTP is left only to a repository that is served on this machine
  // for a test, under the name that the refusal promises and its two usual addresses. These are
  // the hosts of a plain-HTTP Gateway URL too (gateway/url.cpp), whose reason is the token that it
  // would carry.
  const bool is_local = url.host == "localhost" || url.host == "127.0.0.1" || url.host == "[::1]";
  if (url.scheme == "https" || (url.scheme == "http" && is_local)) return;
  throw base::Error(
      "the package repository must be an https:// URL (http:// only on localhost), not {}", text);
}

} // namespace

void validate_enrollment_endpoint(std::string_view text, bool plaintext) {
  core::with_code({ErrorCategory::usage, "collector_endpoint_invalid"},
                  [&] { check_endpoint(text, plaintext); });
}

std::string_view repository_base(std::string_view repo_url) {
  core::with_code({ErrorCategory::usage, "collector_repo_url_invalid"},
                  [&] { check_repository(repo_url); });
  return base::trim_trailing_bytes(repo_url, "/");
}

void check_ca_file(const std::string& path) {
  core::with_code({ErrorCategory::usage, "collector_ca_file_invalid"}, [&] {
    if (!base::is_absolute_path(path)) {
      throw base::Error("`--ca-file {}` must be an absolute path", path);
    }
    if (!base::is_regular_file(path)) throw base::Error("cannot read the CA bundle at {}", path);
  });
}

bool is_bearer_token_text(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) {
    return base::is_ascii_alphanumeric(c) || base::contains("._~+/=-", c);
  });
}

bool is_collector_label(std::string_view value) {
  return base::is_utf8(value) && base::count_characters(value) <= label_length_limit &&
         !base::trim(value).empty() && !has_character(value, is_control);
}

void validate_collector_label(std::string_view value, std::string_view option) {
  if (is_collector_label(value)) return;
  core::fail({ErrorCategory::usage, "collector_label_invalid"},
             "`{}` must be 1 to {} characters, not blank, and without control characters", option,
             label_length_limit);
}

} // namespace corvane::collector
