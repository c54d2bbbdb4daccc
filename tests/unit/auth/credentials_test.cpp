#include "auth/credentials.h"

#include "json/codec.h"

#include <gtest/gtest.h>

#include <optional>

namespace corvane::auth {
namespace {

constexpr uint64_t now = 1'700'000'000;

struct Lifetime {
  std::optional<uint64_t> expires_in;
  std::optional<uint64_t> received_at;
  bool due;
};

// The stored token is used while 30 seconds or more of its life are left at the command's clock.
TEST(RefreshDecision, RefreshesATokenWithLessThanThirtySecondsLeft) {
  const std::vector<Lifetime> lifetimes{
      {3600, now - 3570, false},         // 30 seconds left
      {3600, now - 3571, true},          // 29
      {30, now, false},                  // 30, just received
      {29, now, true},                   // 29
      {3600, now + 60, false},           // received in the future: nothing has elapsed
      {3600, now - 7200, true},          // expired an hour ago
      {std::nullopt, now - 7200, false}, // no lifetime, no refresh
      {0, std::nullopt, false},          // nor without the time it was received
  };

  for (const auto& [expires_in, received_at, due] : lifetimes) {
    OAuthCredentials credentials = json::parse<OAuthCredentials>(
        R"({"client_id": "c", "token_response": {"access_token": "a", "token_type": "bearer"}})");
    credentials.token_response->expires_in = expires_in;
    credentials.token_received_at = received_at;
    EXPECT_EQ(is_due_for_refresh(credentials, now), due)
        << "expires_in " << expires_in.value_or(0) << ", received "
        << static_cast<int64_t>(now - received_at.value_or(0)) << " s ago";
  }
}

} // namespace
} // namespace corvane::auth
