#include "mcp/access_token.h"

#include "base/digest.h"

#include <gtest/gtest.h>

namespace corvane::mcp {
namespace {

constexpr uint64_t now = 1'700'000'000;

McpAccessTokenCache record_of(std::string_view platform_token, uint64_t expires_at) {
  const std::string digest = base::sha256(platform_token);
  return {.version = 1,
          .source_token_digest = {digest.begin(), digest.end()},
          .access_token = "mcp-token",
          .expires_at = expires_at};
}

// A cached token serves only while more than 30 seconds of it are left, and only for the platform
// token that it was exchanged for.
TEST(McpTokenCache, ServesARecordOfTheSameTokenWithMoreThanThirtySecondsLeft) {
  struct Case {
    McpAccessTokenCache record;
    bool usable;
  };
  McpAccessTokenCache other_version = record_of("platform", now + 3600);
  other_version.version = 2;
  // Every byte of the digest counts: one that differs in its last, or lacks it, is another token's.
  McpAccessTokenCache last_byte_differs = record_of("platform", now + 3600);
  last_byte_differs.source_token_digest.back() ^= 1U;
  McpAccessTokenCache short_digest = record_of("platform", now + 3600);
  short_digest.source_token_digest.pop_back();
  const std::vector<Case> cases{
      {record_of("platform", now + 31), true},
      {record_of("platform", now + 30), false},
      {record_of("platform", now + 29), false},
      {record_of("platform", now - 3600), false},
      {record_of("platform", UINT64_MAX), true},
      {record_of("refreshed", now + 3600), false},
      {other_version, false},
      {last_byte_differs, false},
      {short_digest, false},
  };
  for (const auto& [record, usable] : cases) {
    EXPECT_EQ(mcp_token_cache_is_usable(record, "platform", now), usable)
        << "version " << record.version << ", " << static_cast<int64_t>(record.expires_at - now)
        << " s left";
  }
}

} // namespace
} // namespace corvane::mcp
