#include "config/lock_order.h"
#include "config/profiles.h"
#include "config/token_store.h"
#include "support.h"

namespace corvane::config {
namespace {

using test_support::ScopedVariable;
using test_support::ScratchDirectory;

// Through the routines that take the locks, so that a lock taken otherwise shows here too.
TEST(LockOrder, ALockTakenAgainstTheOrderEndsTheProcessNamingBoth) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const ScratchDirectory scratch;
  const ScopedVariable directory{"CORVANE_CLI_CONFIG_DIR", scratch.path()};
  const auto sign_in = TokenStore::for_sign_in("https://a.example.test", "acme");
  const auto cache = TokenStore::for_mcp_access("https://a.example.test/mcp", "acme");

  {
    // Logout's order, with the profile forgotten under both.
    const base::HeldLock session_lock = lock_oauth_session(sign_in);
    const base::HeldLock cache_lock = lock_oauth_session(cache);
    EXPECT_FALSE(
        forget_oauth_profile(active_oauth_profile_path(), "https://a.example.test", "acme"));
  }
  {
    // A lock that has been let go of, or moved into one that has, counts no longer.
    base::HeldLock cache_lock = cache.lock();
    cache_lock = base::HeldLock();
    const base::HeldLock session_lock = sign_in.lock();
  }

  EXPECT_DEATH(
      {
        const base::HeldLock cache_lock = cache.lock();
        const base::HeldLock session_lock = sign_in.lock();
      },
      "the sign-in lock is taken while the MCP-cache lock is held; take the sign-in lock first");
}

} // namespace
} // namespace corvane::config
