#include "auth/device_login.h"

#include "auth/pkce.h"
#include "auth/tokens.h"
#include "base/text.h"
#include "core/errors.h"

#include <thread>

namespace corvane::auth {

namespace {

using core::ErrorCategory;
using std::chrono::seconds;

constexpr const char* device_grant = "urn:ietf:params:oauth:grant-type:device_code";
constexpr uint64_t longest_wait_seconds = 900;
constexpr uint64_t default_interval_seconds = 5;
constexpr seconds slow_down_step{5};

struct DeviceClientRegistrationResponse {
  std::string client_id;
  std::optional<std::string> client_secret;
};
JSON_RECORD(DeviceClientRegistrationResponse, client_id, client_secret);

struct DeviceAuthorization {
  std::string device_code;
  std::string user_code;
  std::string verification_uri;
  std::optional<std::string> verification_uri_complete;
  uint64_t expires_in;
  std::optional<uint64_t> interval;
};
JSON_RECORD(DeviceAuthorization, device_code, user_code, verification_uri,
            verification_uri_complete, expires_in, interval);

/// None unless the answer is a success that reads as the record.
template <class Record> std::optional<Record> read_answer(http::Response& response) {
  if (!response.is_success()) return std::nullopt;
  try {
    return json::parse<Record>(response.read_bounded_body(sign_in_answer_limit));
  } catch (const base::Error&) {
    return std::nullopt;
  }
}

std::string device_client_identity(const AuthorizationServer& server) {
  if (auto document = server.client_metadata_document_url()) return std::move(*document);
  if (!server.registration_endpoint()) {
    core::fail({ErrorCategory::capability, "platform_oauth_device_registration_missing"},
               "Corvane advertises device authorization but provides no public-client registration "
               "endpoint");
  }
  const json::Object client{
      {"application_type", "native"},
      {"client_name", "Corvane CLI"},
      {"grant_types", json::Array{device_grant, "refresh_token"}},
      {"scope", base::join(server.scopes(), " ")},
      {"token_endpoint_auth_method", "none"},
  };
  try {
    http::Response response = server.post(json_request(*server.registration_endpoint(), client));
    const auto answer = read_answer<DeviceClientRegistrationResponse>(response);
    if (answer && is_json_response(response) && is_opaque_text(answer->client_id, 2048) &&
        answer->client_secret.value_or("").empty()) {
      return answer->client_id;
    }
  } catch (const http::TransportError&) {
    core::fail({ErrorCategory::transport, "platform_oauth_device_registration_failed"},
               "Could not register Corvane's device authorization client");
  }
  core::fail({ErrorCategory::capability, "platform_oauth_device_registration_invalid"},
             "Corvane could not register a device authorization client");
}

[[noreturn]] void fail_to_start() {
  core::fail({ErrorCategory::capability, "platform_oauth_device_authorization_invalid"},
             "Corvane could not start device authorization");
}

DeviceAuthorization request_device_authorization(const AuthorizationServer& server,
                                                 const base::Url& endpoint,
                                                 const std::string& client_id, const Pkce& pkce) {
  base::FormFields fields{{"client_id", client_id}};
  if (!server.scopes().empty()) fields.emplace_back("scope", base::join(server.scopes(), " "));
  fields.insert(fields.end(), {{"resource", server.origin()},
                               {"code_challenge", pkce.challenge},
                               {"code_challenge_method", "S256"}});
  try {
    http::Response response = server.post(form_request(endpoint, fields));
    if (auto answer = read_answer<DeviceAuthorization>(response)) return std::move(*answer);
  } catch (const http::TransportError&) {
    // Reported below, like any other failure to start.
  }
  fail_to_start();
}

AuthorizationPrompt prompt_for(const AuthorizationServer& server,
                               const DeviceAuthorization& device) {
  const auto url = server.url_on_origin(device.verification_uri);
  const auto url_with_code = server.url_on_origin(device.verification_uri_complete);
  if (!url || !is_opaque_text(device.user_code, 128) ||
      (device.verification_uri_complete && !url_with_code))
    fail_to_start();
  return {*url, device.user_code, url_with_code};
}

/// The token, or the OAuth error code; empty when the answer is neither.
std::variant<TokenResponse, std::string> poll_once(const AuthorizationServer& server,
                                                   const base::FormFields& grant) {
  try {
    http::Response response = server.post(form_request(server.token_endpoint(), grant));
    const std::string body = response.read_bounded_body(sign_in_answer_limit);
    if (auto token = json::try_parse<TokenResponse>(body); token && response.is_success())
      return std::move(*token);
    return parse_token_error_response(body).value_or(TokenExchangeErrorResponse()).error;
  } catch (const base::Error&) {
    core::fail({ErrorCategory::transport, "platform_oauth_device_poll_failed"},
               "Could not poll Corvane for device authorization");
  }
}

TokenResponse poll_for_token(const AuthorizationServer& server, const DeviceAuthorization& device,
                             const base::FormFields& grant) {
  const auto deadline =
      base::Deadline::after(seconds(std::min(device.expires_in, longest_wait_seconds)));
  seconds interval(std::clamp<uint64_t>(device.interval.value_or(default_interval_seconds), 1,
                                        longest_wait_seconds));
  while (!deadline.expired()) {
    auto outcome = poll_once(server, grant);
    if (auto* token = std::get_if<TokenResponse>(&outcome)) return std::move(*token);

    const std::string& error = std::get<std::string>(outcome);
    if (error == "expired_token") break;
    if (error == "access_denied") {
      core::fail({ErrorCategory::authentication, "platform_oauth_device_denied"},
                 "Corvane device authorization was denied");
    }
    if (error == "slow_down") {
      interval += slow_down_step;
    } else if (error != "authorization_pending") {
      core::fail({ErrorCategory::server, "platform_oauth_device_poll_rejected"},
                 "Corvane could not complete device authorization");
    }
    std::this_thread::sleep_until(deadline.capped(interval).time());
  }
  core::fail({ErrorCategory::authentication, "platform_oauth_device_expired"},
             "Corvane device authorization expired; run the command again");
}

bool supports_device_grant(const json::Value& grants) {
  const auto is_text = [](const json::Value& grant) { return grant.if_string() != nullptr; };
  return grants.is_null() ||
         (grants.lists(device_grant) && std::ranges::all_of(grants.elements(), is_text));
}

} // namespace

std::optional<base::Url> device_endpoint(const AuthorizationServer& server) {
  const json::Value& endpoint = server["device_authorization_endpoint"];
  if (endpoint.is_null()) return std::nullopt;
  if (auto url = server.url_on_origin(endpoint);
      url && supports_device_grant(server["grant_types_supported"]))
    return url;
  core::fail({ErrorCategory::capability, "platform_oauth_device_metadata_invalid"},
             "Corvane published invalid or cross-origin device authorization metadata");
}

PendingLogin begin_device_login(const AuthorizationServer& server, const base::Url& endpoint) {
  const std::string client_id = device_client_identity(server);
  const Pkce pkce;
  const DeviceAuthorization device =
      request_device_authorization(server, endpoint, client_id, pkce);
  const base::FormFields grant{
      {"grant_type", device_grant},  {"device_code", device.device_code}, {"client_id", client_id},
      {"resource", server.origin()}, {"code_verifier", pkce.verifier},
  };
  return {prompt_for(server, device), [&server, device, grant, client_id] {
            return server.credentials_for(client_id, poll_for_token(server, device, grant));
          }};
}

} // namespace corvane::auth
