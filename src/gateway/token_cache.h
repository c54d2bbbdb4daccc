#pragma once

#include "auth/token_exchange.h"

#include <functional>
#include <memory>
#include <mutex>

namespace corvane::gateway {

/// A refusal that trying again would not mend. It stays until the proxy is restarted.
class GatewayAuthorizationFailure : public base::Error {
public:
  enum class Kind { login_required, permission_denied, requests_rejected };

  explicit GatewayAuthorizationFailure(Kind kind);

  int status() const { return kind_ == Kind::permission_denied ? 403 : 401; }

private:
  Kind kind_;
};

struct CachedGatewayToken {
  std::string access_token;
  base::Deadline renew_at;
};

/// The one Gateway token that all the requests of a proxy share.
class GatewayTokenCache {
public:
  /// Two tokens are the same when they are the same record, whatever their texts.
  using Token = std::shared_ptr<const CachedGatewayToken>;
  using Renewal = std::function<auth::TokenExchangeResponse()>;

  GatewayTokenCache(Renewal renew) : renew_(std::move(renew)) {}

  /// Renews the token when it is due; other callers wait for that renewal. Throws
  /// `GatewayAuthorizationFailure`, or the renewal's own failure when a later one may succeed.
  Token gateway_access_token();

  /// A token that the Gateway rejects is renewed. When its successor is rejected too, we give up.
  void note_answer(const Token& used, int status);

private:
  Renewal renew_;
  std::mutex mutex_;
  Token token_;
  std::optional<GatewayAuthorizationFailure::Kind> failure_;
  bool rejected_once_ = false;
};

} // namespace corvane::gateway
