#include "gateway/token_cache.h"

#include "core/command_name.h"
#include "core/errors.h"

namespace corvane::gateway {

namespace {

using namespace std::chrono_literals;
using Kind = GatewayAuthorizationFailure::Kind;

constexpr uint64_t renewal_margin_seconds = 30;

std::string_view message_of(Kind kind) {
  switch (kind) {
  case Kind::login_required:
    return "Corvane Gateway authorization failed; run `corvane auth` for the selected organization "
           "and restart the proxy";
  case Kind::permission_denied:
    return "Corvane Gateway access was denied; check the selected project's Gateway permissions "
           "and restart the proxy";
  case Kind::requests_rejected: break;
  }
  return "Gateway requests were repeatedly rejected; check Corvane project access and "
         "model-provider credentials, then restart the proxy";
}

std::optional<Kind> lasting_failure_of(core::ErrorCategory category) {
  if (category == core::ErrorCategory::authentication) return Kind::login_required;
  if (category == core::ErrorCategory::permission) return Kind::permission_denied;
  return std::nullopt;
}

base::Deadline renewal_time(uint64_t expires_in) {
  const uint64_t seconds = expires_in - std::min(expires_in, renewal_margin_seconds);
  // The system's clock counts signed seconds. A `Deadline` reaches less far, and then means never.
  const auto now = base::Deadline::Clock::now().time_since_epoch() / 1s;
  if (seconds > static_cast<uint64_t>(std::chrono::seconds::max().count() - now)) {
    throw base::Error("Gateway token lifetime exceeds the local clock range");
  }
  return base::Deadline::after(
      std::chrono::seconds(std::min<uint64_t>(seconds, base::Duration::max() / 1s)));
}

} // namespace

GatewayAuthorizationFailure::GatewayAuthorizationFailure(Kind kind)
    : Error(core::rewrite_command_name_in_text(message_of(kind))), kind_(kind) {}

GatewayTokenCache::Token GatewayTokenCache::gateway_access_token() {
  const std::lock_guard lock(mutex_);
  if (failure_) throw GatewayAuthorizationFailure(*failure_);
  if (token_ && !token_->renew_at.expired()) return token_;
  try {
    auth::TokenExchangeResponse issued = renew_();
    token_ = std::make_shared<CachedGatewayToken>(
        CachedGatewayToken{std::move(issued.access_token), renewal_time(issued.expires_in)});
    return token_;
  } catch (const core::CommandFailure& error) {
    failure_ = lasting_failure_of(error.machine.category());
    if (!failure_) throw;
    token_.reset();
    throw GatewayAuthorizationFailure(*failure_);
  }
}

void GatewayTokenCache::note_answer(const Token& used, int status) {
  const std::lock_guard lock(mutex_);
  if (used != token_) return;
  if (status == 401) {
    token_.reset();
    if (std::exchange(rejected_once_, true)) failure_ = Kind::requests_rejected;
  } else if (status / 100 == 2) {
    rejected_once_ = false;
  }
}

} // namespace corvane::gateway
