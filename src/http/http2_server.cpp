#include "http/connection.h"
#include "http/http2_stream.h"

#include <nghttp2/nghttp2.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <map>

namespace corvane::http {

namespace {

constexpr uint32_t maximum_streams = 1000;
constexpr uint32_t stream_window_size = 256 * 1024;
constexpr int32_t connection_window_size = 4 * 1024 * 1024;
/// Of frames gathered for one write.
constexpr size_t output_batch = 16 * 1024;
/// What a client that has not been served may send before its first head reaches the screen, on
/// top of the bytes of `Connection::exceeds_budget`: a client's preface and settings, a window
/// update or two, and the frames of one head.
constexpr int frames_before_a_head = 32;
constexpr int streams_before_a_head = 4;

std::string_view as_text(const uint8_t* bytes, size_t size) {
  return {reinterpret_cast<const char*>(bytes), size};
}

/// nghttp2 copies both texts, and lowers the name's case.
nghttp2_nv field_of(std::string_view name, std::string_view value) {
  const auto bytes = [](std::string_view text) {
    return reinterpret_cast<uint8_t*>(const_cast<char*>(text.data()));
  };
  return {bytes(name), bytes(value), name.size(), value.size(), NGHTTP2_NV_FLAG_NONE};
}

bool is_request_head(const nghttp2_frame* frame) {
  return frame->hd.type == NGHTTP2_HEADERS && frame->headers.cat == NGHTTP2_HCAT_REQUEST;
}

void check(ssize_t result) {
  if (result < 0) throw base::Error(nghttp2_strerror(static_cast<int>(result)));
}

template <class T> auto create(int (*make)(T**), void (*release)(T*)) {
  T* object = nullptr;
  check(make(&object));
  return std::unique_ptr<T, void (*)(T*)>(object, release);
}

/// Moves the frames on the connection's thread, or on the loop's while the client has not been
/// served, and gives each request that the server's screen lets through a thread of its own.
class Session {
public:
  /// `connection.input` starts with the client's preface.
  explicit Session(Connection& connection);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session();

  Outcome run();
  /// A turn on the loop's thread, for a client that has not been served: its requests are
  /// screened, and its refusals go out as far as the socket takes them.
  Step step();
  /// Tells the client that the connection is over, without waiting for the socket.
  void end();

private:
  /// Makes a member function one of nghttp2's callbacks, through which no exception may pass. A
  /// failure resets the stream or ends the session, as that callback has it.
  template <auto Member> struct Callback;
  template <class Result, class... Arguments, Result (Session::*Member)(Arguments...)>
  struct Callback<Member> {
    static Result call(nghttp2_session*, Arguments... arguments, void* self) noexcept {
      try {
        return (static_cast<Session*>(self)->*Member)(arguments...);
      } catch (const std::exception&) {
        return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
      }
    }
  };

  void parse_input();
  void pass_on_news();
  void note_refusal();
  /// A client that has not been served and sends more than it may before its first head is whole,
  /// or whose stream nghttp2 refuses or resets before the screen sees it, is refused.
  void check_budget();
  void submit_reply(int32_t id, Http2Stream::ReplyHead head);
  bool owes_a_reply() const;
  bool is_busy();
  bool wait(base::Deadline deadline);
  void send_frames();
  bool flush();
  void close_streams();
  Http2Stream* find(int32_t id);

  int on_begin_frame(const nghttp2_frame_hd* head);
  int on_begin_headers(const nghttp2_frame* frame);
  int on_invalid_frame(const nghttp2_frame* frame, int error);
  int on_header(const nghttp2_frame* frame, const uint8_t* name, size_t name_size,
                const uint8_t* value, size_t value_size, uint8_t flags);
  int on_frame(const nghttp2_frame* frame);
  int on_data(uint8_t flags, int32_t id, const uint8_t* bytes, size_t size);
  int on_stream_close(int32_t id, uint32_t error);
  ssize_t read_reply_body(int32_t id, uint8_t* buffer, size_t size, uint32_t* flags,
                          nghttp2_data_source* source);
  ssize_t send(const uint8_t* bytes, size_t size, int flags);

  Connection& connection_;
  /// While some handler is at work.
  std::optional<base::Event> has_news_;
  std::map<int32_t, Http2Stream> streams_;
  std::unique_ptr<nghttp2_session, void (*)(nghttp2_session*)> session_{nullptr,
                                                                        nghttp2_session_del};
  size_t head_size_ = 0; ///< heads never interleave, so one count serves all streams
  std::string unsent_;   ///< frames that nghttp2 has given to be sent
  bool socket_is_full_ = false;
  bool is_stopping_ = false;
  bool has_refused_ = false;
  /// Until a head has reached the screen, of a client that has not been served.
  bool has_screened_ = false;
  size_t unscreened_bytes_ = 0;
  int unscreened_frames_ = 0;
  int unscreened_streams_ = 0;
  /// For a refused client that has never been served to take its answers.
  base::Deadline refusal_ends_ = base::Deadline::never();
};

Session::Session(Connection& connection) : connection_(connection) {
  const auto callbacks = create(nghttp2_session_callbacks_new, nghttp2_session_callbacks_del);
  auto* table = callbacks.get();
  nghttp2_session_callbacks_set_on_begin_frame_callback(table,
                                                        Callback<&Session::on_begin_frame>::call);
  nghttp2_session_callbacks_set_on_begin_headers_callback(
      table, Callback<&Session::on_begin_headers>::call);
  nghttp2_session_callbacks_set_on_invalid_frame_recv_callback(
      table, Callback<&Session::on_invalid_frame>::call);
  nghttp2_session_callbacks_set_on_header_callback(table, Callback<&Session::on_header>::call);
  nghttp2_session_callbacks_set_on_frame_recv_callback(table, Callback<&Session::on_frame>::call);
  nghttp2_session_callbacks_set_on_data_chunk_recv_callback(table,
                                                            Callback<&Session::on_data>::call);
  nghttp2_session_callbacks_set_on_stream_close_callback(table,
                                                         Callback<&Session::on_stream_close>::call);
  nghttp2_session_callbacks_set_send_callback(table, Callback<&Session::send>::call);

  // A stream's window opens only as its handler reads, so nobody can make us hold an unwanted body.
  const auto options = create(nghttp2_option_new, nghttp2_option_del);
  nghttp2_option_set_no_auto_window_update(options.get(), 1);
  nghttp2_session* session = nullptr;
  check(nghttp2_session_server_new2(&session, table, this, options.get()));
  session_.reset(session);

  const std::array<nghttp2_settings_entry, 2> settings{{
      {NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, maximum_streams},
      {NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, stream_window_size},
  }};
  check(nghttp2_submit_settings(session, NGHTTP2_FLAG_NONE, settings.data(), settings.size()));
  check(
      nghttp2_session_set_local_window_size(session, NGHTTP2_FLAG_NONE, 0, connection_window_size));
}

Session::~Session() { close_streams(); }

/// All the handlers hear of the end before the first is waited for.
void Session::close_streams() {
  for (auto& [id, stream] : streams_) stream.close();
  streams_.clear();
}

Outcome Session::run() {
  nghttp2_session* session = session_.get();
  if (!has_news_) has_news_.emplace();
  try {
    while (true) {
      parse_input();
      pass_on_news();
      if (owes_a_reply())
        connection_.deadline = base::Deadline::after(connection_.limits.idle_timeout);
      send_frames();

      if (!nghttp2_session_want_read(session) && !nghttp2_session_want_write(session) &&
          unsent_.empty())
        break;
      if (is_busy() && !refusal_ends_.expired()) {
        if (!wait(refusal_ends_)) break;
        continue;
      }
      if (is_stopping_ || has_refused_ || connection_.deadline.expired() ||
          refusal_ends_.expired()) {
        end();
        break;
      }
      const Connection::Rest rest = connection_.rest(connection_.deadline);
      if (rest == Connection::Rest::closed) break;
      if (rest == Connection::Rest::quiet) {
        has_news_.reset();
        return Pause{connection_.deadline};
      }
    }
  } catch (const std::exception&) {
    close_streams();
    throw;
  }
  close_streams();
  return Ending::graceful;
}

Step Session::step() {
  nghttp2_session* session = session_.get();
  if (connection_.is_served()) return Step::work;
  if (!has_news_) has_news_.emplace();
  // After a refusal nothing more is read than its answers need.
  if (has_refused_) {
    connection_.input.clear();
  } else {
    parse_input();
  }
  pass_on_news();
  send_frames();
  // A request that passed the screen has its handler at work, which this thread must not wait for.
  if (std::ranges::any_of(streams_, [](const auto& entry) { return entry.second.has_handler(); }))
    return Step::work;
  if (!nghttp2_session_want_read(session) && !nghttp2_session_want_write(session) &&
      unsent_.empty())
    return Step::over;
  if (has_refused_) {
    if (!is_busy() || refusal_ends_.expired()) {
      end();
      return Step::over;
    }
    connection_.deadline = refusal_ends_;
  }
  has_news_.reset();
  return socket_is_full_ ? Step::wait_to_send : Step::wait;
}

void Session::end() {
  nghttp2_session_terminate_session(session_.get(), NGHTTP2_NO_ERROR);
  try {
    send_frames();
  } catch (const std::exception&) {
    // The client is gone already.
  }
}

void Session::send_frames() {
  socket_is_full_ = false;
  check(nghttp2_session_send(session_.get()));
  flush();
}

/// False when the socket is full.
bool Session::flush() {
  while (!unsent_.empty()) {
    const ssize_t count = ::send(connection_.socket, unsent_.data(), unsent_.size(), 0);
    if (count < 0 && errno == EAGAIN) {
      socket_is_full_ = true;
      return false;
    }
    if (count < 0) throw base::SystemError(errno);
    unsent_.erase(0, static_cast<size_t>(count));
  }
  return true;
}

void Session::parse_input() {
  const std::string input = std::exchange(connection_.input, {});
  check(nghttp2_session_mem_recv(session_.get(), reinterpret_cast<const uint8_t*>(input.data()),
                                 input.size()));
}

void Session::pass_on_news() {
  nghttp2_session* session = session_.get();
  has_news_->clear();
  for (auto& [id, stream] : streams_) {
    Http2Stream::News news = stream.take_news();
    if (news.wants_continue) {
      const nghttp2_nv status = field_of(":status", "100");
      check(nghttp2_submit_headers(session, NGHTTP2_FLAG_NONE, id, nullptr, &status, 1, nullptr));
    }
    if (news.consumed_bytes > 0)
      check(nghttp2_session_consume_stream(session, id, news.consumed_bytes));
    if (news.head) submit_reply(id, std::move(*news.head));
    if (news.has_output) nghttp2_session_resume_data(session, id); // fails if it was not waiting
  }
  for (auto entry = streams_.begin(); entry != streams_.end();) {
    entry = entry->second.is_over() ? streams_.erase(entry) : std::next(entry);
  }
}

/// A refused client is told to go away once its answers are out, and meanwhile it may open no more
/// streams, not even those that follow in the same input.
void Session::note_refusal() {
  if (!has_refused_ && !connection_.is_served()) {
    connection_.note_answer(true);
    refusal_ends_ = base::Deadline::after(connection_.limits.first_head_timeout);
  }
  has_refused_ = true;
}

void Session::check_budget() {
  if (!has_screened_ && !connection_.is_served() &&
      (unscreened_frames_ > frames_before_a_head || unscreened_streams_ > streams_before_a_head ||
       connection_.exceeds_budget(unscreened_bytes_)))
    note_refusal();
}

void Session::submit_reply(int32_t id, Http2Stream::ReplyHead head) {
  if (head.refuses_client) note_refusal();
  if (!head.refuses_client) {
    connection_.note_answer(false);
    refusal_ends_ = base::Deadline::never();
  }
  // A reply relayed from HTTP/1.1 may have these, and a client must take them for a protocol error.
  for (const auto* name : {"keep-alive", "proxy-connection", "te"}) head.headers.remove(name);

  const std::string status = std::to_string(head.status);
  std::vector<nghttp2_nv> fields{field_of(":status", status)};
  for (const auto& [name, value] : head.headers) {
    if (is_header_value(value)) fields.push_back(field_of(name, value));
  }
  const nghttp2_data_provider body{.source = {},
                                   .read_callback = Callback<&Session::read_reply_body>::call};
  check(nghttp2_submit_response(session_.get(), id, fields.data(), fields.size(),
                                head.has_body ? &body : nullptr));
}

bool Session::owes_a_reply() const {
  return std::ranges::any_of(streams_, [&](const auto& entry) {
    return entry.second.has_started() &&
           nghttp2_session_get_stream_local_close(session_.get(), entry.first) == 0;
  });
}

/// While it is, the connection keeps its thread.
bool Session::is_busy() {
  return socket_is_full_ || owes_a_reply() ||
         std::ranges::any_of(streams_, [](auto& entry) { return entry.second.is_running(); });
}

/// False when the client has closed.
bool Session::wait(base::Deadline deadline) {
  std::array<pollfd, 3> watched{{
      {connection_.socket, static_cast<short>(socket_is_full_ ? POLLIN | POLLOUT : POLLIN), 0},
      {is_stopping_ ? -1 : connection_.stopping.descriptor(), POLLIN, 0},
      {has_news_->descriptor(), POLLIN, 0},
  }};
  if (!base::wait_for_any(watched, deadline)) return true;
  if (watched[1].revents != 0) {
    is_stopping_ = true;
    const int32_t last_id = nghttp2_session_get_last_proc_stream_id(session_.get());
    check(nghttp2_submit_goaway(session_.get(), NGHTTP2_FLAG_NONE, last_id, NGHTTP2_NO_ERROR,
                                nullptr, 0));
  }
  return (watched[0].revents & ~POLLOUT) == 0 || connection_.receive();
}

Http2Stream* Session::find(int32_t id) {
  const auto entry = streams_.find(id);
  return entry == streams_.end() ? nullptr : &entry->second;
}

/// The budget counts frames, whole, rather than reads: a read that completes the first head may
/// also bring the start of its body, which the budget is not for.
int Session::on_begin_frame(const nghttp2_frame_hd* head) {
  constexpr size_t frame_header_size = 9;
  ++unscreened_frames_;
  unscreened_bytes_ += frame_header_size + head->length;
  check_budget();
  return 0;
}

int Session::on_begin_headers(const nghttp2_frame* frame) {
  head_size_ = 0;
  if (!is_request_head(frame)) return 0;
  ++unscreened_streams_;
  check_budget();
  if (has_refused_) {
    check(nghttp2_submit_rst_stream(session_.get(), NGHTTP2_FLAG_NONE, frame->hd.stream_id,
                                    NGHTTP2_REFUSED_STREAM));
  } else {
    streams_.try_emplace(frame->hd.stream_id, connection_.limits.body_timeout);
  }
  return 0;
}

int Session::on_header(const nghttp2_frame* frame, const uint8_t* name, size_t name_size,
                       const uint8_t* value, size_t value_size, uint8_t /*flags*/) {
  constexpr size_t overhead_of_a_field = 32; // as RFC 9113 counts it
  head_size_ += name_size + value_size + overhead_of_a_field;
  if (head_size_ > connection_.limits.head_size) throw base::Error("request head is too large");
  Http2Stream* stream = find(frame->hd.stream_id);
  if (stream == nullptr || !is_request_head(frame)) return 0;

  const std::string_view field = as_text(name, name_size);
  const std::string_view text = as_text(value, value_size);
  if (field == ":method") stream->method = text;
  if (field == ":path") stream->target = text;
  if (!field.starts_with(':')) stream->headers.add(field, text);
  return 0;
}

int Session::on_frame(const nghttp2_frame* frame) {
  Http2Stream* stream = find(frame->hd.stream_id);
  if (stream == nullptr) return 0;
  const bool may_end_stream = frame->hd.type == NGHTTP2_HEADERS || frame->hd.type == NGHTTP2_DATA;
  if (may_end_stream && (frame->hd.flags & NGHTTP2_FLAG_END_STREAM) != 0) stream->end_upload();
  if (!is_request_head(frame)) return 0;
  has_screened_ = true;
  if (std::optional<Reply> refusal = connection_.screened(*stream)) {
    if (refusal->refuses_client) note_refusal();
    stream->answer_at_once(std::move(*refusal));
  } else {
    stream->start(connection_.handler, *has_news_);
  }
  return 0;
}

int Session::on_data(uint8_t /*flags*/, int32_t id, const uint8_t* bytes, size_t size) {
  if (Http2Stream* stream = find(id)) stream->add_upload(as_text(bytes, size));
  // The connection's window opens at once, so that one slow handler holds up no other upload.
  return nghttp2_session_consume_connection(session_.get(), size);
}

int Session::on_invalid_frame(const nghttp2_frame* /*frame*/, int /*error*/) {
  if (!connection_.is_served()) note_refusal();
  return 0;
}

int Session::on_stream_close(int32_t id, uint32_t /*error*/) {
  Http2Stream* stream = find(id);
  if (stream == nullptr) return 0;
  // nghttp2 refused its head (a malformed one, a forbidden header, or one that `on_header` found
  // too large) before the screen saw it.
  if (!stream->has_started() && !connection_.is_served()) note_refusal();
  stream->close();
  if (has_news_) has_news_->set();
  return 0;
}

ssize_t Session::read_reply_body(int32_t id, uint8_t* buffer, size_t size, uint32_t* flags,
                                 nghttp2_data_source* /*source*/) {
  const auto output = streams_.at(id).take_output({reinterpret_cast<char*>(buffer), size});
  if (output.progress == Http2Stream::Progress::broken) throw base::Error("reply broke off");
  if (output.progress == Http2Stream::Progress::complete) *flags |= NGHTTP2_DATA_FLAG_EOF;
  const bool must_wait = output.size == 0 && output.progress == Http2Stream::Progress::more;
  return must_wait ? ssize_t{NGHTTP2_ERR_DEFERRED} : static_cast<ssize_t>(output.size);
}

/// nghttp2 hands over one frame at a time, and a write of each would cost a refused client's
/// hundreds of small frames as many system calls.
ssize_t Session::send(const uint8_t* bytes, size_t size, int /*flags*/) {
  if (unsent_.size() >= output_batch && !flush()) return NGHTTP2_ERR_WOULDBLOCK;
  unsent_.append(reinterpret_cast<const char*>(bytes), size);
  return static_cast<ssize_t>(size);
}

class Http2 final : public Protocol {
public:
  Outcome serve(Connection& connection) override {
    if (!session_) session_ = std::make_unique<Session>(connection);
    return session_->run();
  }

  Step step(Connection& connection) override {
    if (!session_) session_ = std::make_unique<Session>(connection);
    return session_->step();
  }

  void give_up(Connection& /*connection*/) noexcept override {
    if (session_) session_->end();
  }

private:
  std::unique_ptr<Session> session_;
};

} // namespace

std::unique_ptr<Protocol> http2_protocol() { return std::make_unique<Http2>(); }

} // namespace corvane::http
