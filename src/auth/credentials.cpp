#include "auth/credentials.h"

#include "auth/tokens.h"
#include "base/text.h"

namespace corvane::auth {

void receive_token(OAuthCredentials& credentials, TokenResponse token) {
  if (!token.refresh_token && credentials.token_response) {
    token.refresh_token = credentials.token_response->refresh_token;
  }
  const std::string scope = token.scope.value_or("");
  auto scopes = base::split(scope, ' ');
  std::erase(scopes, "");
  if (!scopes.empty() || !credentials.granted_scopes) {
    credentials.granted_scopes.emplace(scopes.begin(), scopes.end());
  }
  credentials.token_response = std::move(token);
  credentials.token_received_at = unix_now_seconds();
}

bool is_due_for_refresh(const OAuthCredentials& credentials, uint64_t now) {
  constexpr uint64_t margin_seconds = 30;
  const auto& lifetime = credentials.token_response->expires_in;
  if (!lifetime || !credentials.token_received_at) return false;
  const uint64_t elapsed = now - std::min(now, *credentials.token_received_at);
  return *lifetime - std::min(*lifetime, elapsed) < margin_seconds;
}

} // namespace corvane::auth
