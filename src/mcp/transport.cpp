#include "mcp/transport.h"

#include "base/text.h"
#include "config/http_clients.h"
#include "http/status.h"
#include "json/codec.h"

namespace corvane::mcp {

namespace {

using core::ErrorCategory;

constexpr size_t error_body_limit = 65'536;
constexpr const char* accepted_types = "text/event-stream, application/json";

[[noreturn]] void fail_unexpected(std::string_view text) {
  throw McpTransportFailure(ErrorCategory::server,
                            fmt::format("unexpected server response: {}", text));
}

[[noreturn]] void fail_content_type(const http::Response& response) {
  throw McpTransportFailure(ErrorCategory::server,
                            fmt::format("unexpected content type: {}",
                                        response.headers().content_type().value_or("none")));
}

void require_success(const http::Response& response) {
  if (response.is_success()) return;
  throw McpTransportFailure(ErrorCategory::transport,
                            "HTTP " + http::status_text(response.status()));
}

void check_challenge(const http::Response& response) {
  const auto challenge = response.headers().find("www-authenticate");
  if (!challenge || (response.status() != 401 && response.status() != 403)) return;
  if (!http::is_ascii_header_value(*challenge)) {
    fail_unexpected("invalid www-authenticate header value");
  }
  if (response.status() == 401)
    throw McpTransportFailure(ErrorCategory::authentication, "authentication required");
  throw McpTransportFailure(ErrorCategory::permission,
                            fmt::format("insufficient scope: {}", *challenge));
}

std::string read_bounded_post_body(http::Response& response, size_t limit) {
  try {
    return response.read_bounded_body(limit);
  } catch (const http::BodyReadError& error) {
    fail_unexpected(error.chain());
  }
}

json::Value read_error_answer(http::Response& response) {
  const bool is_json = response.headers().media_type() == "application/json";
  const std::string body =
      read_bounded_post_body(response, is_json ? message_size_limit : error_body_limit);
  if (auto message = is_json ? decode_message(body) : std::nullopt;
      message && message->find("error") != nullptr) {
    return std::move(*message);
  }
  fail_unexpected(fmt::format("HTTP {}: {}", http::status_text(response.status()), body));
}

PostAnswer read_success_answer(http::Response response, bool is_request) {
  const std::string type = response.headers().media_type();
  if (!is_request) {
    const bool is_empty = response.headers().find("content-length") == "0" ||
                          (type.empty() && response.next_chunk().empty());
    if (is_empty) return {};
  }
  if (type == "text/event-stream") return response;
  if (type != "application/json") fail_content_type(response);

  const std::string body = read_bounded_post_body(response, message_size_limit);
  if (body.empty() && !is_request) return {};
  if (auto message = decode_message(body)) return std::move(*message);
  throw McpTransportFailure(ErrorCategory::server, "the answer is not a JSON-RPC message");
}

http::Client streaming_client() {
  try {
    return config::streaming_http_client();
  } catch (const http::ClientUnavailable& error) {
    core::fail({ErrorCategory::transport, "mcp_http_client_failed"}, error.chain());
  }
}

} // namespace

std::optional<json::Value> decode_message(std::string_view text) {
  auto message = json::try_parse(text);
  if (!message || (*message)["jsonrpc"] != "2.0") return std::nullopt;
  const json::Value& error = (*message)["error"];
  const bool is_error = error["code"].if_int64() && error["message"].if_string() != nullptr;
  if (!is_error) message->if_object()->remove("error");
  const bool is_result = message->find("result") != nullptr && message->find("id") != nullptr;
  if (!is_error && !is_result && (*message)["method"].if_string() == nullptr) return std::nullopt;
  return message;
}

Transport::Transport(std::string_view endpoint, std::string credential)
    : client_(streaming_client()), endpoint_(base::Url::parse(endpoint)),
      headers_{{"Authorization", "Bearer " + std::move(credential)}} {}

PostAnswer Transport::post_message(json::Object message, base::Deadline deadline) {
  const bool is_request = message.contains("method") && message.contains("id");
  message.set("jsonrpc", "2.0");
  std::string body = json::to_text(message);
  if (body.size() > message_size_limit) {
    throw McpTransportFailure(
        ErrorCategory::usage,
        fmt::format("outbound MCP message exceeded the {}-byte limit", message_size_limit));
  }

  http::Response response = send(
      {
          .method = "POST",
          .headers = {{"Accept", accepted_types}, {"Content-Type", "application/json"}},
          .body = std::move(body),
      },
      deadline);
  check_challenge(response);
  if (!is_request && (response.status() == 202 || response.status() == 204)) return {};
  if (response.status() == 404 && has_session())
    throw McpTransportFailure(ErrorCategory::server, "session expired (HTTP 404)");
  if (const auto id = response.headers().find("mcp-session-id");
      id && !id->empty() && !has_session() && base::is_visible_ascii(*id)) {
    headers_.add("Mcp-Session-Id", *id);
  }
  if (!response.is_success()) return read_error_answer(response);
  return read_success_answer(std::move(response), is_request);
}

http::Response Transport::get_stream(std::string_view last_event_id,
                                     base::Deadline deadline) const {
  http::Response response =
      send({.headers = {{"Accept", accepted_types}, {"Last-Event-Id", std::string(last_event_id)}}},
           deadline);
  if (response.status() == 405) {
    throw McpTransportFailure(ErrorCategory::capability,
                              "the server does not offer an event stream (HTTP " +
                                  http::status_text(response.status()) + ")");
  }
  check_challenge(response);
  require_success(response);
  // Unlike a POST's answer, this one is compared byte for byte: `Text/Event-Stream` is refused.
  const std::string_view type = response.headers().find("content-type").value_or("");
  if (!type.starts_with("text/event-stream") && !type.starts_with("application/json"))
    fail_content_type(response);
  return response;
}

void Transport::delete_session(base::Deadline deadline) {
  if (!has_session()) return;
  http::Request request{.method = "DELETE", .url = endpoint_, .headers = headers_};
  headers_.remove("mcp-session-id");
  client_.send(std::move(request), deadline);
}

http::Response Transport::send(http::Request request, base::Deadline deadline) const {
  request.url = endpoint_;
  for (const auto& [name, value] : headers_) request.headers.add(name, value);
  return client_.send(std::move(request), deadline);
}

} // namespace corvane::mcp
