#include "mcp/round_trip.h"

#include "http/event_stream.h"
#include "json/codec.h"

#include <thread>

namespace corvane::mcp {

namespace {

using Kind = ProtocolError::Kind;

constexpr base::Duration default_retry = std::chrono::seconds(1);
constexpr base::Duration shortest_retry{100}; // so that `retry: 0` cannot make us flood the server
constexpr int method_not_found = -32601;

[[noreturn]] void throw_error_answer(const json::Value& error) {
  const std::string data = error["data"].is_null() ? "" : "(" + json::to_text(error["data"]) + ")";
  throw ProtocolError(Kind::error_answer, fmt::format("{}: {}{}", *error["code"].if_int64(),
                                                      *error["message"].if_string(), data));
}

/// An error without an id can only be about the request that was posted.
bool is_answer_to(int64_t id, const json::Value& message) {
  if (message.find("method") != nullptr) return false;
  return message["id"] == id || (message["id"].is_null() && message.find("error") != nullptr);
}

json::Value take_result(int64_t id, std::string_view method, json::Value message) {
  const json::Value* error = message.find("error");
  if (message.find("method") != nullptr)
    throw ProtocolError(Kind::not_an_answer, json::to_text(message["method"]));
  // Within a session, an error in reply to our POST says why it failed, whatever id it has.
  if (error != nullptr && method != "initialize") throw_error_answer(*error);
  if (!is_answer_to(id, message)) {
    throw ProtocolError(error != nullptr ? Kind::foreign_error : Kind::foreign_result,
                        json::to_text(message["id"]));
  }
  if (error != nullptr) throw_error_answer(*error);
  return std::move(*message.find("result"));
}

class AnswerStream {
public:
  AnswerStream(Transport& transport, int64_t id, base::Deadline deadline)
      : transport_(transport), id_(id), deadline_(deadline) {}

  json::Value await_answer(http::Response stream) {
    while (true) {
      if (auto answer = read(std::move(stream))) return std::move(*answer);
      if (parser_.last_event_id().empty())
        throw base::Error("the event stream ended without an answer");
      const auto pause = std::max(parser_.retry().value_or(default_retry), shortest_retry);
      std::this_thread::sleep_until(deadline_.capped(pause).time());
      parser_.restart();
      stream = transport_.get_stream(parser_.last_event_id(), deadline_);
    }
  }

private:
  /// None when the stream ends or breaks before the answer.
  std::optional<json::Value> read(http::Response stream) {
    for (auto bytes = next_bytes(stream); !bytes.empty(); bytes = next_bytes(stream)) {
      while (const auto event = parser_.next(bytes)) {
        if (!event->type.empty() && event->type != "message") continue;
        auto message = decode_message(event->data);
        if (message && is_answer_to(id_, *message)) return message;
        if (message) answer_if_request(*message);
      }
    }
    return std::nullopt;
  }

  std::string_view next_bytes(http::Response& stream) const {
    try {
      return stream.next_chunk();
    } catch (const http::TransportError&) {
      if (parser_.last_event_id().empty() || deadline_.expired()) throw;
      return {};
    }
  }

  void answer_if_request(const json::Value& message) const {
    if (message.find("method") == nullptr || message["id"].is_null()) return;
    json::Object reply{{"id", message["id"]}};
    if (message["method"] == "ping") {
      reply.set("result", json::Object());
    } else {
      reply.set("error", json::Object{{"code", method_not_found}, {"message", "Method not found"}});
    }
    try {
      transport_.post_message(std::move(reply), deadline_);
    } catch (const base::Error&) {
      // Our own request may still be answered.
    }
  }

  Transport& transport_;
  int64_t id_;
  base::Deadline deadline_;
  http::EventStreamParser parser_{message_size_limit};
};

} // namespace

json::Value round_trip(Transport& transport, int64_t id, std::string_view method,
                       json::Value parameters, base::Deadline deadline) {
  json::Object request{{"id", id}, {"method", method}};
  if (!parameters.is_null()) request.set("params", std::move(parameters));
  PostAnswer answer = transport.post_message(std::move(request), deadline);
  if (auto* stream = std::get_if<http::Response>(&answer)) {
    return take_result(id, method,
                       AnswerStream(transport, id, deadline).await_answer(std::move(*stream)));
  }
  return take_result(id, method, std::get<json::Value>(std::move(answer)));
}

void notify(Transport& transport, json::Object message, base::Deadline deadline) {
  const PostAnswer answer = transport.post_message(std::move(message), deadline);
  const auto* reply = std::get_if<json::Value>(&answer);
  if (reply != nullptr && reply->find("error") != nullptr) throw_error_answer((*reply)["error"]);
}

} // namespace corvane::mcp
