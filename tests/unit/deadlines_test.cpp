// The long waits, shortened.

#include "auth/callback.h"
#include "config/credential_store.h"
#include "mcp/client.h"
#include "support.h"

#include <gmock/gmock.h>
#include <sys/socket.h>

#include <future>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using test_support::failure_of;

TEST(Deadlines, ASilentMcpServerTimesOut) {
  const test_support::ScopedVariable no_proxy("no_proxy", "*");
  const http::Listener silent(0);
  const std::string origin = fmt::format("http://127.0.0.1:{}", silent.port());
  EXPECT_EQ(
      failure_of([&] { const mcp::McpClient client(origin, "token", {.initialization = 50ms}); }),
      "MCP initialization exceeded its 50 ms deadline");
}

TEST(Deadlines, TheCallbackServerGivesUp) {
  EXPECT_EQ(failure_of([] { auth::await_callback(http::Listener(0), "state", {.overall = 20ms}); }),
            "Timed out waiting for the OAuth browser callback");

  std::array<int, 2> ends{};
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends.data()), 0);
  const base::Descriptor browser(ends[0]);
  base::write_all(browser.get(), "GET /callback?state=state HTTP/1.1\r\n");
  EXPECT_FALSE(auth::serve_callback_connection(base::Descriptor(ends[1]), "state",
                                               base::Deadline::after(20ms)));
  EXPECT_THAT(base::read_up_to(browser.get(), 1000), testing::StartsWith("HTTP/1.1 408 "));
}

TEST(Deadlines, AStuckCredentialStoreWorkerIsLeftBehind) {
  std::promise<void> release;
  const auto stuck = [released = release.get_future().share()] { released.wait(); };
  EXPECT_EQ(failure_of([&] { config::run_on_credential_store_worker("read", stuck, 10ms); }),
            "the OS credential store did not respond to read within 1 seconds");
  release.set_value();
}

} // namespace
} // namespace corvane
