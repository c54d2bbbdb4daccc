#pragma once

#include "base/event.h"
#include "http/handler.h"

#include <condition_variable>
#include <mutex>
#include <span>
#include <thread>

namespace corvane::http {

/// One request of an HTTP/2 connection. Its handler runs on a thread of the stream's own, and only
/// the connection's thread touches the session and the socket; this is the mailbox between the two.
class Http2Stream final : public IncomingRequest {
public:
  struct ReplyHead {
    int status;
    Headers headers = {};
    bool has_body;
    bool refuses_client = false;
  };

  /// What the handler has done since the connection last asked.
  struct News {
    bool wants_continue = false;
    size_t consumed_bytes = 0; ///< of the request's body
    std::optional<ReplyHead> head;
    bool has_output = false; ///< `take_output` has something new
  };

  enum class Progress { more, complete, broken };

  struct Output {
    size_t size;
    Progress progress;
  };

  /// `body_timeout` bounds each wait for the upload.
  explicit Http2Stream(base::Duration body_timeout) : body_timeout_(body_timeout) {}
  /// Closes the stream, and waits for its handler.
  ~Http2Stream() override;

  // For the handler's thread.
  std::string read_body(size_t limit) override;
  Cancellation& departure() override { return departure_; }

  // For the connection's thread.
  /// `has_news` is set whenever there is some, until the handler has finished.
  void start(const Handler& handler, base::Event& has_news);
  /// Answers without a handler, and so without a thread: the reply is news at once.
  void answer_at_once(Reply reply);
  /// Answered, or being answered.
  bool has_started() const { return has_started_; }
  bool has_handler() const { return thread_.joinable(); }
  /// True while its handler is at work.
  bool is_running();
  void add_upload(std::string_view bytes);
  void end_upload();
  News take_news();
  /// Fills `buffer` from the reply's body, as far as that has come.
  Output take_output(std::span<char> buffer);
  /// Nothing more will arrive or be sent.
  void close();
  /// True when the stream is closed and no handler is at work on it.
  bool is_over();

private:
  void answer(const Handler& handler);
  void send_head(ReplyHead head);
  bool send(std::string_view bytes);
  void finish(Progress progress);

  base::Event* has_news_ = nullptr;
  base::Duration body_timeout_;
  Cancellation departure_;
  bool has_started_ = false;
  std::thread thread_;

  std::mutex mutex_; ///< for all that follows
  std::condition_variable changed_;
  News news_;
  std::string upload_;
  bool upload_ended_ = false;
  bool has_replied_ = false;
  std::string_view output_; ///< the handler's own bytes, which wait in `send` until they are taken
  std::string body_;        ///< of an answer without a handler
  Progress progress_ = Progress::more;
  bool closed_ = false;
};

} // namespace corvane::http
