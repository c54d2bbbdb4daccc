#include "auth/pushed_authorization.h"

#include "auth/callback.h"
#include "auth/tokens.h"
#include "config/urls.h"
#include "core/errors.h"

namespace corvane::auth {

namespace {

using core::ErrorCategory;

struct PushedAuthorizationResponse {
  std::string request_uri;
  uint64_t expires_in;
};
JSON_RECORD(PushedAuthorizationResponse, request_uri, expires_in);

[[noreturn]] void fail_metadata(std::string_view message) {
  core::fail({ErrorCategory::capability, "platform_oauth_par_metadata_invalid"}, message);
}

[[noreturn]] void fail_response(std::string_view what) {
  core::fail({ErrorCategory::capability, "platform_oauth_par_response_invalid"},
             "Corvane returned {}", what);
}

core::Classification rejection(int status) {
  using enum ErrorCategory;
  constexpr core::ErrorCode code = "platform_oauth_par_rejected";
  if (status == 401 || status == 403) return {authentication, code};
  if (status == 429 || status / 100 == 5) return {server, code};
  return {capability, code};
}

std::string read_request_uri(http::Response response) {
  if (response.status() != 201) {
    core::fail(rejection(response.status()),
               "Corvane rejected the pushed OAuth authorization request with HTTP {}",
               response.status());
  }
  if (!is_json_response(response))
    fail_response("a pushed authorization response without an application/json content type");

  std::optional<PushedAuthorizationResponse> answer;
  try {
    answer = json::try_parse<PushedAuthorizationResponse>(
        response.read_bounded_body(sign_in_answer_limit));
  } catch (const http::BodyReadError&) {
    fail_response("an oversized or unreadable pushed authorization response");
  }
  if (!answer) fail_response("a malformed pushed authorization response");
  if (!is_opaque_text(answer->request_uri, 2048) || !base::Url::try_parse(answer->request_uri) ||
      answer->expires_in == 0) {
    fail_response("an invalid pushed authorization request URI or lifetime");
  }
  return answer->request_uri;
}

} // namespace

std::optional<base::Url> select_par_endpoint(const AuthorizationServer& server) {
  constexpr std::string_view invalid_endpoint =
      "Corvane published an invalid pushed authorization request endpoint";
  const json::Value& endpoint = server["pushed_authorization_request_endpoint"];
  const json::Value& required = server["require_pushed_authorization_requests"];
  if (!endpoint.is_null() && (endpoint.if_string() == nullptr || endpoint == ""))
    fail_metadata(invalid_endpoint);
  if (!required.is_null() && !required.if_bool()) {
    fail_metadata("Corvane published an invalid pushed authorization request requirement");
  }
  if (endpoint.is_null()) {
    if (required != true) return std::nullopt;
    core::fail({ErrorCategory::capability, "platform_oauth_par_endpoint_missing"},
               "Corvane requires pushed authorization requests but did not publish a PAR endpoint");
  }

  if (!config::try_parse_browser_url(*endpoint.if_string())) fail_metadata(invalid_endpoint);
  if (auto url = server.url_on_origin(endpoint)) return url;
  fail_metadata("Corvane pushed authorization requests must use its exact authorization origin "
                "without a fragment");
}

base::Url pushed_authorization_request(const AuthorizationServer& server, const base::Url& endpoint,
                                       base::Url authorization_url) {
  const base::FormFields fields = base::decode_form(authorization_url.query.value_or(""));
  auto client_ids = values_named(fields, "client_id");
  std::erase(client_ids, "");
  if (client_ids.size() != 1) {
    core::fail({ErrorCategory::authentication, "platform_oauth_authorization_invalid"},
               "Corvane generated an invalid OAuth authorization request");
  }

  try {
    const std::string request_uri = read_request_uri(server.post(form_request(endpoint, fields)));
    authorization_url.query =
        base::encode_form({{"client_id", client_ids[0]}, {"request_uri", request_uri}});
    return authorization_url;
  } catch (const http::TransportError&) {
    core::fail({ErrorCategory::transport, "platform_oauth_par_transport_failed"},
               "Could not submit the pushed OAuth authorization request");
  }
}

} // namespace corvane::auth
