#include "auth/signup.h"

#include "auth/callback.h"
#include "base/text.h"
#include "config/http_clients.h"

namespace corvane::auth {

namespace {

constexpr uint64_t longest_link_seconds = 300;

struct SignupIntentRequest {
  std::string organization_name;
  std::string project_name;
  std::string authorization_url;
};
JSON_RECORD(SignupIntentRequest, organization_name, project_name, authorization_url);

struct SignupIntentResponse {
  std::string claim_url;
  uint64_t expires_in;
};
JSON_RECORD(SignupIntentResponse, claim_url, expires_in);

bool is_token43(std::string_view value, std::string_view prefix = "") {
  const auto is_base64url = [](char c) {
    return base::is_ascii_alphanumeric(c) || c == '-' || c == '_';
  };
  return value.starts_with(prefix) && value.size() == prefix.size() + 43 &&
         std::ranges::all_of(value.substr(prefix.size()), is_base64url);
}

bool is_pushed_authorization_url(const base::Url& url) {
  const base::FormFields query = base::decode_form(url.query.value_or(""));
  const auto request_uris = values_named(query, "request_uri");
  return url.path == "/api/oauth/authorize" && query.size() == 2 &&
         values_named(query, "client_id").size() == 1 && request_uris.size() == 1 &&
         is_token43(request_uris[0], "urn:ietf:params:oauth:request_uri:");
}

bool is_claim_link(const base::Url& url, std::string_view origin) {
  const base::FormFields fragment = base::decode_form(url.fragment.value_or(""));
  return url.origin() == origin && !url.has_credentials() && url.path == "/api/signup/claim" &&
         !url.query && fragment.size() == 1 && fragment[0].first == "token" &&
         is_token43(fragment[0].second);
}

SignupIntentResponse post_intent(const std::string& origin, const SignupIntentRequest& intent) {
  http::Response response = base::with_context("could not prepare Corvane signup", [&] {
    return config::http_client_with_timeout().send(
        json_request(base::Url::parse(origin + "/api/signup/intents"), intent));
  });
  if (response.status() != 201)
    throw base::Error("Corvane could not prepare signup (HTTP {})", response.status());
  const std::string body = base::with_context("could not read the Corvane signup response", [&] {
    return response.read_bounded_body(sign_in_answer_limit);
  });
  try {
    return json::parse<SignupIntentResponse>(body);
  } catch (const json::ReadError& error) {
    throw base::Error("Corvane returned an invalid signup response: {}", error.without_values());
  }
}

} // namespace

base::Url request_claim_link(const AuthorizationServer& server, const SignupRequest& signup,
                             const base::Url& authorization_url) {
  if (!is_pushed_authorization_url(authorization_url)) {
    throw base::Error(
        "Corvane signup requires pushed authorization request support from this server");
  }
  const auto [claim_url, lifetime] =
      post_intent(server.origin(),
                  {signup.organization_name, signup.project_name, authorization_url.to_string()});
  if (lifetime == 0 || lifetime > longest_link_seconds)
    throw base::Error("Corvane returned an invalid signup-link lifetime");
  const auto link = base::Url::try_parse(claim_url);
  if (!link || !is_claim_link(*link, server.origin()))
    throw base::Error("Corvane returned an invalid signup claim URL");
  return *link;
}

} // namespace corvane::auth
