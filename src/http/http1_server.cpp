#include "http/connection.h"
#include "http/request_body.h"
#include "http/request_parser.h"
#include "http/status.h"

namespace corvane::http {

namespace {

/// One request and its reply.
class Exchange final : public IncomingRequest {
public:
  explicit Exchange(Connection& connection) : connection_(connection), parser_(*this) {}

  enum class Head { complete, incomplete, refused };
  /// From the input at hand.
  Head read_head();
  /// Needs the head. Whether the server's screen refuses the request.
  bool is_screened_out();
  /// Needs the head. None when the connection can take another request.
  std::optional<Ending> run();

  std::string read_body(size_t limit) override;
  Cancellation& departure() override { return connection_.departure; }

private:
  void refuse(int status);
  bool skip_received_body();
  void add_head(const Reply& reply);
  bool relay(Response& source);
  void flush();

  Connection& connection_;
  RequestParser parser_;
  std::optional<std::optional<Reply>> refusal_; ///< once the screen has looked
  size_t parsed_size_ = 0;
  size_t skipped_size_ = 0; ///< of the line endings before the head, which count towards its size
  bool body_was_asked_for_ = false;
  std::string output_;
};

Exchange::Head Exchange::read_head() {
  if (parser_.has_head()) return Head::complete;
  std::string& input = connection_.input;
  if (parsed_size_ == 0) {
    const size_t skipped = std::min(input.find_first_not_of("\r\n"), input.size());
    input.erase(0, skipped);
    skipped_size_ += skipped;
  }
  const size_t received_size = skipped_size_ + parsed_size_ + input.size();
  try {
    parser_.consume(input);
  } catch (const base::Error&) {
    refuse(400);
    return Head::refused;
  }
  parsed_size_ = received_size - skipped_size_ - input.size();
  const size_t head_size = skipped_size_ + parsed_size_;
  if ((parser_.has_head() ? head_size : received_size) > connection_.limits.head_size) {
    refuse(431);
    return Head::refused;
  }
  return parser_.has_head() ? Head::complete : Head::incomplete;
}

bool Exchange::is_screened_out() {
  if (!refusal_) refusal_ = connection_.screened(*this);
  return refusal_->has_value();
}

std::optional<Ending> Exchange::run() {
  Reply reply = is_screened_out() ? std::move(**refusal_) : connection_.handler(*this);
  connection_.note_answer(reply.refuses_client);

  // HTTP/1.0 has no chunks, so there the end of the connection is the end of a relayed body.
  const bool is_chunked = !parser_.is_http_1_0();
  const bool keeps_alive = is_chunked && !reply.refuses_client && parser_.wants_keep_alive() &&
                           skip_received_body() && !connection_.stopping.is_set();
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

/// Serves the requests one after another. A head that has begun is kept, with its deadline, while
/// the connection waits for the rest of it.
class Http1 final : public Protocol {
public:
  Outcome serve(Connection& connection) override;
  Step step(Connection& connection) override;
  bool outlasts_end_of_input() const override { return true; }

private:
  void begin_head(Connection& connection);
  bool has_work(Connection& connection);
  /// The input is read again from its start.
  void forget_scan() {
    scanned_size_ = 0;
    head_start_.reset();
  }

  std::unique_ptr<Exchange> exchange_; ///< whose head is arriving
  bool head_has_begun_ = false;
  /// Of the input that has been looked at for the end of a head, and found without it.
  size_t scanned_size_ = 0;
  std::optional<size_t> head_start_; ///< in the input, once a byte has come that is no line end
};

Outcome Http1::serve(Connection& connection) {
  // The input that this reads is no longer the one that was scanned.
  forget_scan();
  while (true) {
    begin_head(connection);
    if (!exchange_) exchange_ = std::make_unique<Exchange>(connection);
    const Exchange::Head head = exchange_->read_head();
    if (head == Exchange::Head::refused) return Ending::graceful;
    if (head == Exchange::Head::incomplete) {
      const Connection::Rest rest = connection.rest(connection.deadline);
      if (rest == Connection::Rest::closed) return Ending::graceful;
      if (rest == Connection::Rest::quiet) return Pause{connection.deadline};
      continue;
    }
    const std::optional<Ending> ending = std::exchange(exchange_, nullptr)->run();
    if (ending) return *ending;
    head_has_begun_ = false;
    connection.deadline = base::Deadline::after(connection.limits.idle_timeout);
  }
}

Step Http1::step(Connection& connection) {
  if (!has_work(connection)) return Step::wait;
  if (connection.is_served()) return Step::work;
  // The first answer of a connection goes out at once, into a send buffer that is still empty.
  if (!exchange_) exchange_ = std::make_unique<Exchange>(connection);
  forget_scan();
  switch (exchange_->read_head()) {
  case Exchange::Head::refused: return Step::over;
  case Exchange::Head::incomplete: return Step::wait;
  case Exchange::Head::complete: break;
  }
  if (!exchange_->is_screened_out()) return Step::work;
  std::exchange(exchange_, nullptr)->run();
  return Step::over;
}

/// Whether the input may hold a whole head, which is all that the parser looks at. Each byte is
/// looked at once, however small the reads that bring the head.
bool Http1::has_work(Connection& connection) {
  begin_head(connection);
  const std::string_view input = connection.input;
  if (input.size() > connection.limits.head_size) return true;
  // Line endings before the head are left for the parser to skip, and count towards the limit.
  if (!head_start_) {
    const size_t start = input.find_first_not_of("\r\n", scanned_size_);
    scanned_size_ = std::min(start, input.size());
    if (start == std::string_view::npos) return false;
    head_start_ = start;
  }
  constexpr std::string_view end_of_head = "\r\n\r\n";
  const size_t overlap = std::min(scanned_size_, end_of_head.size() - 1);
  if (input.find(end_of_head, std::max(*head_start_, scanned_size_ - overlap)) !=
      std::string_view::npos)
    return true;
  scanned_size_ = input.size();
  return false;
}

void Http1::begin_head(Connection& connection) {
  if (head_has_begun_ || connection.input.empty()) return;
  head_has_begun_ = true;
  connection.deadline = connection.deadline.capped(connection.limits.head_timeout);
}

} // namespace

std::unique_ptr<Protocol> http1_protocol() { return std::make_unique<Http1>(); }

} // namespace corvane::http
