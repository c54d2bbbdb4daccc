#include "http/http1_server.h"

#include "http/request_body.h"
#include "http/request_parser.h"
#include "http/status.h"

#include <sys/epoll.h>

namespace corvane::http {

namespace {

/// Readable once the client has hung up. The socket itself is also readable when the client has
/// only sent its next request early.
base::Descriptor watch_for_hang_up(int socket) {
  base::Descriptor watch(base::check_system_call(::epoll_create1(EPOLL_CLOEXEC)));
  epoll_event event{.events = EPOLLRDHUP};
  base::check_system_call(::epoll_ctl(watch.get(), EPOLL_CTL_ADD, socket, &event));
  return watch;
}

/// One request and its reply.
class Exchange final : public IncomingRequest {
public:
  Exchange(ServerConnection& connection, int hang_up)
      : connection_(connection), hang_up_(hang_up), parser_(*this) {}

  /// None when the connection can take another request.
  std::optional<Ending> run();

  std::string read_body(size_t limit) override;
  int departure() const override { return hang_up_; }

private:
  bool read_head();
  void refuse(int status);
  bool skip_received_body();
  void add_head(const Reply& reply);
  bool relay(Response& source);
  void flush();

  ServerConnection& connection_;
  int hang_up_;
  RequestParser parser_;
  bool body_was_asked_for_ = false;
  std::string output_;
};

std::optional<Ending> Exchange::run() {
  if (!read_head()) return Ending::graceful;
  Reply reply = connection_.handler(*this);

  // HTTP/1.0 has no chunks, so there the end of the connection is the end of a relayed body.
  const bool is_chunked = !parser_.is_http_1_0();
  const bool keeps_alive = is_chunked && parser_.wants_keep_alive() && skip_received_body() &&
                           !connection_.stopping.is_set();
  const bool has_body = reply.has_body_for(*this);
  if (!keeps_alive) reply.headers.add("connection", "close");
  if (has_body && !reply.relayed)
    reply.headers.add("content-length", std::to_string(reply.body.size()));
  if (has_body && reply.relayed && is_chunked) reply.headers.add("transfer-encoding", "chunked");
  add_head(reply);

  bool is_whole = true;
  if (has_body && reply.relayed) {
    is_whole = relay(*reply.relayed);
  } else if (has_body) {
    output_ += reply.body;
  }
  flush();
  if (!is_whole) return is_chunked ? Ending::graceful : Ending::reset;
  return keeps_alive ? std::nullopt : std::optional(Ending::graceful);
}

/// False when no request came, or one that had to be refused.
bool Exchange::read_head() {
  const auto deadline = base::Deadline::after(connection_.limits.head_timeout);
  std::string& input = connection_.input;
  size_t parsed_size = 0;
  do {
    if (parsed_size == 0) input.erase(0, input.find_first_not_of("\r\n"));
    const size_t received_size = parsed_size + input.size();
    try {
      parser_.consume(input);
    } catch (const base::Error&) {
      refuse(400);
      return false;
    }
    parsed_size = received_size - input.size();
    if ((parser_.has_head() ? parsed_size : received_size) > connection_.limits.head_size) {
      refuse(431);
      return false;
    }
  } while (!parser_.has_head() && connection_.receive_until(deadline));
  return parser_.has_head();
}

void Exchange::refuse(int status) {
  add_head({.status = status, .headers = {{"connection", "close"}, {"content-length", "0"}}});
  flush();
}

std::string Exchange::read_body(size_t limit) {
  body_was_asked_for_ = true;
  RequestBody body(limit, parser_.declared_length());
  if (expects_continue() && !parser_.is_complete() && !parser_.is_http_1_0()) {
    add_head({.status = 100});
    flush();
  }

  while (true) {
    body.append(parser_.consume(connection_.input));
    if (parser_.is_complete()) break;
    // What the parser leaves is an unfinished chunk header, or unfinished trailers.
    if (connection_.input.size() > connection_.limits.head_size)
      throw base::Error("chunk header is too large");
    // Not cut short by a stop, which lets the requests in flight finish.
    const auto deadline = base::Deadline::after(connection_.limits.body_timeout);
    if (!base::wait_for_input(connection_.socket, -1, deadline))
      throw base::Error("request body stalled");
    if (!connection_.receive()) throw base::Error("request body broke off");
  }
  return body.take();
}

/// True when the request is at its end. The rest of a refused upload is not waited for.
bool Exchange::skip_received_body() {
  try {
    if (!body_was_asked_for_) parser_.consume(connection_.input);
    return parser_.is_complete();
  } catch (const base::Error&) {
    return false;
  }
}

void Exchange::add_head(const Reply& reply) {
  output_ += fmt::format("HTTP/1.1 {} {}\r\n", reply.status, reason_phrase(reply.status));
  for (const auto& [name, value] : reply.headers) {
    if (is_header_value(value)) output_.append(name).append(": ").append(value).append("\r\n");
  }
  output_ += "\r\n";
}

/// False when the source broke off. What is at hand together goes out in one write, but nothing is
/// held back while we wait for more.
bool Exchange::relay(Response& source) {
  try {
    for (bool ended = false; !ended;) {
      if (!source.is_ready()) flush();
      const std::string_view chunk = source.next_chunk();
      ended = chunk.empty();
      if (parser_.is_http_1_0()) {
        output_ += chunk;
      } else {
        output_.append(fmt::format("{:x}\r\n", chunk.size())).append(chunk).append("\r\n");
      }
    }
    return true;
  } catch (const TransportError&) {
    return false;
  }
}

void Exchange::flush() {
  base::write_all(connection_.socket, output_);
  output_.clear();
}

} // namespace

Ending serve_http1(ServerConnection& connection) {
  const base::Descriptor hang_up = watch_for_hang_up(connection.socket);
  do {
    if (const auto ending = Exchange(connection, hang_up.get()).run()) return *ending;
  } while (!connection.input.empty() ||
           connection.receive_until(base::Deadline::after(connection.limits.idle_timeout)));
  return Ending::graceful;
}

} // namespace corvane::http
