// Whatever a client sends, its connection ends, the permits come back, nothing without the local
// token reaches a handler, and no target leads out of the Gateway's path.

#include "base/text.h"
#include "fuzz.h"
#include "gateway/proxy_request.h"
#include "http/server_connection.h"

#include <sys/socket.h>

#include <array>
#include <csignal>
#include <thread>

namespace corvane {
namespace {

constexpr std::string_view local_token = "local-token";

void check_target(const base::Url& gateway_url, std::string_view target) {
  std::string text;
  try {
    text = gateway::upstream_url(gateway_url, target).to_string();
  } catch (const base::Error&) {
    return;
  }
  require(base::is_visible_ascii(text));
  require(base::Url::parse(text).to_string().starts_with(gateway_url.to_string()));
}

bool mentions_local_token(const http::Headers& headers) {
  return std::ranges::any_of(
      headers, [](const http::Header& header) { return header.value.ends_with(local_token); });
}

} // namespace

void fuzz(std::string_view input) {
  std::signal(SIGPIPE, SIG_IGN);
  gateway::GatewayProxyState state{
      .gateway_url = base::Url::parse("https://gateway.example/prefix/"),
      .local_token = std::string(local_token),
      .client = http::Client({}),
      .tokens = gateway::GatewayTokenCache(
          []() -> auth::TokenExchangeResponse { throw base::Error("offline"); }),
  };
  const http::Handler handler = [&](http::IncomingRequest& request) {
    check_target(state.gateway_url, request.target);
    http::Reply reply = gateway::handle_gateway_proxy_request(state, request);
    // The screen has refused those without the token.
    require(mentions_local_token(request.headers));
    return reply;
  };

  std::array<int, 2> ends{};
  base::check_system_call(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, ends.data()));
  const base::Descriptor client(ends[0]);
  const base::Descriptor socket(ends[1]);
  const std::jthread reader([&] { base::read_up_to(client.get(), SIZE_MAX); });

  // One half counts as received already, so that the parsers also meet input that is cut.
  input = input.substr(0, 65536);
  const size_t cut = input.size() / 2;
  base::write_all(client.get(), input.substr(cut));
  ::shutdown(client.get(), SHUT_WR);
  http::serve_connection({socket.get(),
                          handler,
                          base::Event(),
                          {.head_size = 1024},
                          std::string(input.substr(0, cut)),
                          [&](const http::IncomingRequest& request) {
                            return gateway::refusal_without_token(state, request);
                          }});
  ::shutdown(socket.get(), SHUT_WR);
  require(state.free_permits == 2);
}

} // namespace corvane
