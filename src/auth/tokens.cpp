#include "auth/tokens.h"

#include "base/sent_secrets.h"
#include "base/text.h"

#include <algorithm>
#include <array>

namespace corvane::auth {

namespace {

TokenEndpointOutcome
classify_token_endpoint_failure(int status,
                                const std::optional<TokenExchangeErrorResponse>& answer) {
  if (status / 100 == 5 || status == 408 || status == 429)
    return TokenEndpointOutcome::temporarily_unavailable;
  if (!answer || (status != 400 && status != 401 && status != 403))
    return TokenEndpointOutcome::none;

  const std::string& error = answer->error;
  if (error == "invalid_grant" || error == "invalid_client" || error == "unauthorized_client") {
    return TokenEndpointOutcome::credentials_rejected;
  }
  return error == "invalid_scope" ? TokenEndpointOutcome::scope_rejected
                                  : TokenEndpointOutcome::none;
}

} // namespace

bool is_bearer_token(std::string_view text) {
  return !text.empty() && base::is_visible_ascii(text);
}

std::string validate_bearer_token(std::string token) {
  if (is_bearer_token(token)) return token;
  core::fail(invalid_bearer_token);
}

http::Request form_request(base::Url url, const base::FormFields& fields) {
  constexpr std::array secret_fields{"code", "code_verifier", "device_code", "refresh_token",
                                     "subject_token"};
  for (const auto& [name, value] : fields) {
    if (std::ranges::count(secret_fields, name) > 0) base::remember_sent_secret(value);
  }
  return {
      .method = "POST",
      .url = std::move(url),
      .headers = {{"Accept", "application/json"},
                  {"Content-Type", "application/x-www-form-urlencoded"}},
      .body = base::encode_form(fields),
      .redirects = http::Redirects::same_origin,
  };
}

std::string TokenExchangeErrorResponse::describe() const {
  return error_description ? fmt::format("{}: {}", error, *error_description) : error;
}

std::optional<TokenExchangeErrorResponse> parse_token_error_response(std::string_view body) {
  return json::try_parse<TokenExchangeErrorResponse>(body);
}

std::string TokenEndpointRefusal::describe(std::string_view status) const {
  return error ? error->describe() : fmt::format("HTTP {}", status);
}

TokenEndpointRefusal read_refusal(int status, std::string_view body) {
  auto error = parse_token_error_response(body);
  const TokenEndpointOutcome outcome = classify_token_endpoint_failure(status, error);
  return {status, std::move(error), outcome};
}

uint64_t unix_now_seconds() {
  return static_cast<uint64_t>(std::max<int64_t>(base::DateTime::now().unix_seconds, 0));
}

} // namespace corvane::auth
