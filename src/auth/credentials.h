#pragma once

#include "json/record.h"

namespace corvane::auth {

/// The members of a token endpoint's answer that RFC 6749 defines.
struct StandardTokenMembers {
  std::string access_token;
  std::string token_type;
  std::optional<uint64_t> expires_in;
  std::optional<std::string> refresh_token;
  std::optional<std::string> scope;
};
JSON_RECORD(StandardTokenMembers, access_token, token_type, expires_in, refresh_token, scope);

using TokenResponse = json::Extensible<StandardTokenMembers>;

/// A sign-in, as the credential store keeps it.
struct OAuthCredentials {
  std::string client_id;
  json::NullIfAbsent<TokenResponse> token_response;
  std::optional<std::vector<std::string>> granted_scopes;
  json::NullIfAbsent<uint64_t> token_received_at;
  json::NullIfAbsent<std::string> issuer;
};
JSON_RECORD(OAuthCredentials, client_id, token_response, granted_scopes, token_received_at, issuer);

/// Takes in a token that has just arrived. The refresh token and the scopes stay unless it has its
/// own.
void receive_token(OAuthCredentials& credentials, TokenResponse token);

/// True when fewer than 30 seconds of the access token's life are left.
bool is_due_for_refresh(const OAuthCredentials& credentials, uint64_t now);

} // namespace corvane::auth
