#pragma once

// JSON-RPC messages over streamable HTTP.

#include "core/errors.h"
#include "http/client.h"
#include "json/value.h"

namespace corvane::mcp {

constexpr size_t message_size_limit = 16'777'216;

/// An HTTP exchange that brought no usable answer. The category decides the user's error code.
class McpTransportFailure : public base::Error {
public:
  McpTransportFailure(core::ErrorCategory category, std::string message)
      : Error(std::move(message)), category(category) {}

  core::ErrorCategory category;
};

/// The server took a message without a word, answered with one message, or opened an event stream.
using PostAnswer = std::variant<std::monostate, json::Value, http::Response>;

/// None unless the text is one JSON-RPC message.
std::optional<json::Value> decode_message(std::string_view text);

class Transport {
public:
  /// Fails with `mcp_http_client_failed` when no client can be made.
  Transport(std::string_view endpoint, std::string credential);

  /// Adopts the first session id that an answer carries.
  PostAnswer post_message(json::Object message, base::Deadline deadline);

  /// Resumes an event stream after the given event.
  http::Response get_stream(std::string_view last_event_id, base::Deadline deadline) const;

  /// Does nothing when there is no session, or no longer one.
  void delete_session(base::Deadline deadline);

  void set_protocol_version(std::string_view version) {
    headers_.set("mcp-protocol-version", version);
  }

private:
  http::Response send(http::Request request, base::Deadline deadline) const;
  bool has_session() const { return headers_.find("mcp-session-id").has_value(); }

  http::Client client_;
  base::Url endpoint_;
  http::Headers headers_;
};

} // namespace corvane::mcp
