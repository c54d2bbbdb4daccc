#include "gateway/proxy.h"
#include "gateway/proxy_request.h"
#include "gateway/token_exchange.h"
#include "support.h"

#include <csignal>

namespace corvane::gateway {
namespace {

using namespace std::chrono_literals;
using test_support::failure_of;

auth::TokenExchangeResponse issue_token() {
  return {
      .access_token = "same text", .issued_token_type = {}, .token_type = {}, .expires_in = 3600};
}

base::Url url_of(uint16_t port) {
  return base::Url::parse(fmt::format("http://127.0.0.1:{}/", port));
}

/// A proxy in front of a Gateway that the test plays itself.
class ProxyDeadlines : public testing::Test {
protected:
  ProxyDeadlines() { std::signal(SIGPIPE, SIG_IGN); }

  http::Response ask() {
    return client.send({.url = url_of(proxy.server.port()), .headers = {{"x-api-key", "local"}}});
  }

  /// The Gateway's connection is left open, with the body still to come.
  http::Response start_stream() {
    const std::jthread answering([&] {
      upstream = *gateway.accept(base::Deadline::never());
      base::read_some(upstream.get(), 65536);
      base::write_all(upstream.get(), "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n");
    });
    return ask();
  }

  http::Client client{http::ClientSettings{}};
  http::Listener gateway{0};
  base::Descriptor upstream;
  std::shared_ptr<GatewayProxyState> state{new GatewayProxyState{
      .gateway_url = url_of(gateway.port()),
      .local_token = "local",
      .client = client,
      .tokens = GatewayTokenCache(issue_token),
  }};
  GatewayProxyHandle proxy{"local",
                           {http::Listener(0), [state = state](http::IncomingRequest& request) {
                              return handle_gateway_proxy_request(*state, request);
                            }}};
};

TEST_F(ProxyDeadlines, ASilentGatewayTimesOutAndThePermitIsReturned) {
  state->head_timeout = 20ms;
  for (int request = 0; request < 3; ++request) {
    EXPECT_EQ(ask().read_bounded_body(100),
              "Corvane Gateway proxy failed: Gateway response headers timed out");
  }
}

TEST_F(ProxyDeadlines, TheBodyMayComeLongAfterTheHead) {
  state->head_timeout = 1s;
  http::Response response = start_stream();
  std::this_thread::sleep_for(state->head_timeout + 100ms);
  base::write_all(upstream.get(), "late");
  EXPECT_EQ(response.read_bounded_body(100), "late");
}

TEST_F(ProxyDeadlines, StoppingGivesUpOnAStuckStream) {
  const http::Response response = start_stream();
  EXPECT_EQ(failure_of([&] { stop_gateway_proxy(proxy, 20ms); }),
            "Gateway proxy shutdown timed out");
  EXPECT_THROW(ask(), http::TransportError);
}

TEST(ProxyTokenCache, ALateRejectionOfAReplacedTokenDoesNotCount) {
  GatewayTokenCache cache(issue_token);
  const auto first = cache.gateway_access_token();
  cache.note_answer(first, 401);
  const auto second = cache.gateway_access_token();
  cache.note_answer(first, 401);
  EXPECT_NE(second, first);
  EXPECT_EQ(cache.gateway_access_token(), second);
}

TEST(ProxyTokenExchange, EachNameIsOnePathSegment) {
  EXPECT_EQ(token_exchange_request_for(url_of(1), "https://a.example", "a b+c", "d/e").audience,
            "https://a.example/a%20b%2Bc/d%2Fe");
}

} // namespace
} // namespace corvane::gateway
