// The long waits, shortened.

#include "auth/callback.h"
#include "config/credential_store.h"
#include "http/client.h"
#include "mcp/client.h"
#include "support.h"

#include <gmock/gmock.h>
#include <sys/socket.h>

#include <atomic>
#include <functional>
#include <future>
#include <thread>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using test_support::failure_of;

/// Answers each request with what `answer` gives for it, and sends nothing on a connection for
/// which it gives none. Connections stay open until the server ends.
class StallingServer {
public:
  using Answer = std::function<std::optional<std::string>(std::string_view request)>;

  explicit StallingServer(Answer answer)
      : answer_(std::move(answer)), thread_([this] { serve(); }) {}
  StallingServer(const StallingServer&) = delete;
  StallingServer& operator=(const StallingServer&) = delete;
  ~StallingServer() {
    stopped_ = true;
    thread_.join();
  }

  std::string origin() const { return fmt::format("http://127.0.0.1:{}", listener_.port()); }

private:
  static constexpr auto turn = std::chrono::milliseconds(10);

  void serve() {
    while (!stopped_) {
      auto connection = listener_.accept(base::Deadline::after(turn));
      if (!connection) continue;
      const std::string request = read_request(connection->get());
      if (const auto answer = answer_(request)) base::write_all(connection->get(), *answer);
      held_.push_back(std::move(*connection));
    }
  }

  /// The head and as much of the body as it declares.
  std::string read_request(int connection) const {
    std::string request;
    while (!stopped_) {
      const size_t head_end = request.find("\r\n\r\n");
      if (head_end != std::string::npos && request.size() >= head_end + 4 + body_length(request)) {
        break;
      }
      if (!base::wait_for_input(connection, -1, base::Deadline::after(turn))) continue;
      const std::string more = base::read_some(connection, 64 * 1024);
      if (more.empty()) break;
      request += more;
    }
    return request;
  }

  static size_t body_length(std::string_view request) {
    constexpr std::string_view name = "Content-Length: ";
    const size_t start = request.find(name);
    return start == std::string_view::npos
               ? 0
               : std::stoul(std::string(request.substr(start + name.size(), 20)));
  }

  const http::Listener listener_{0};
  Answer answer_;
  std::atomic<bool> stopped_ = false;
  std::vector<base::Descriptor> held_;
  std::thread thread_;
};

std::string json_answer(std::string_view body, std::string_view status = "200 OK") {
  return fmt::format(
      "HTTP/1.1 {}\r\nContent-Type: application/json\r\nContent-Length: {}\r\n\r\n{}", status,
      body.size(), body);
}

/// An MCP server that starts sessions and then sends `call_answer`, or nothing, to a tool call.
StallingServer::Answer mcp_server(std::optional<std::string> call_answer) {
  return [call_answer](std::string_view request) -> std::optional<std::string> {
    if (request.find("\"tools/call\"") != std::string_view::npos) return call_answer;
    if (request.find("\"initialize\"") == std::string_view::npos) {
      return "HTTP/1.1 202 Accepted\r\nContent-Length: 0\r\n\r\n";
    }
    const size_t id = request.find("\"id\":") + 5;
    const std::string_view number = request.substr(id, request.find_first_of(",}", id) - id);
    return json_answer(
        fmt::format(R"({{"jsonrpc":"2.0","id":{},"result":{{"protocolVersion":"2025-06-18",)"
                    R"("capabilities":{{}},"serverInfo":{{"name":"stalling"}}}}}})",
                    number));
  };
}

TEST(Deadlines, AStalledRequestEndsAtItsTimeLimits) {
  const test_support::ScopedVariable no_proxy("no_proxy", "*");
  const StallingServer server([](std::string_view request) -> std::optional<std::string> {
    if (request.starts_with("GET /silent ")) return std::nullopt;
    return "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhalf";
  });
  const auto url = [&](std::string_view path) {
    return base::Url::parse(server.origin() + std::string(path));
  };

  const http::Client whole(http::ClientSettings{.request_timeout = 50ms});
  try {
    whole.send({.url = url("/silent")});
    ADD_FAILURE() << "a silent server answered";
  } catch (const http::TransportError& error) {
    EXPECT_EQ(error.kind(), http::TransportError::Kind::timeout);
  }

  const http::Client reading(http::ClientSettings{.read_timeout = 50ms});
  http::Response response = reading.send({.url = url("/half")});
  try {
    response.read_bounded_body(100);
    ADD_FAILURE() << "a stalled body was read whole";
  } catch (const http::BodyReadError& error) {
    ASSERT_TRUE(error.cause());
    EXPECT_EQ(error.cause()->kind(), http::TransportError::Kind::timeout);
  }
}

TEST(Deadlines, AToolCallWithoutAnEndTimesOut) {
  const test_support::ScopedVariable no_proxy("no_proxy", "*");
  const std::string stream_head =
      "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n\r\n: working on it\n\n";
  for (const auto& answer : {std::optional<std::string>(), std::optional(stream_head)}) {
    const StallingServer server(mcp_server(answer));
    mcp::McpClient client(server.origin(), "token", {.call = 50ms});
    EXPECT_EQ(failure_of([&] { client.call_tool("query_run", {}); }),
              "MCP tools/call exceeded its 50 ms deadline");
  }
}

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
