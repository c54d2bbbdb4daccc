#include "http/http2_stream.h"

#include "base/text.h"
#include "http/request_body.h"

#include <pthread.h>

namespace corvane::http {

Http2Stream::~Http2Stream() {
  close();
  if (thread_.joinable()) thread_.join();
}

std::string Http2Stream::read_body(size_t limit) {
  const size_t declared_length =
      base::parse_integer<size_t>(headers.find("content-length").value_or("")).value_or(0);
  RequestBody body(limit, declared_length);

  std::unique_lock lock(mutex_);
  news_.wants_continue = expects_continue() && !upload_ended_;
  while (true) {
    if (closed_) throw base::Error("request body broke off");
    body.append(upload_);
    news_.consumed_bytes += upload_.size();
    upload_.clear();
    if (upload_ended_) return body.take();
    has_news_->set();
    const auto deadline = base::Deadline::after(body_timeout_);
    if (!changed_.wait_until(lock, deadline.time(),
                             [&] { return closed_ || upload_ended_ || !upload_.empty(); })) {
      throw base::Error("request body stalled");
    }
  }
}

void Http2Stream::start(const Handler& handler, base::Event& has_news) {
  has_news_ = &has_news;
  has_started_ = true;
  thread_ = std::thread([this, &handler] {
    try {
      answer(handler);
      finish(Progress::complete);
    } catch (const std::exception&) {
      finish(Progress::broken);
    }
  });
  ::pthread_setname_np(thread_.native_handle(), "corvane-stream");
}

void Http2Stream::answer_at_once(Reply reply) {
  const bool has_body = reply.has_body_for(*this);
  if (has_body) reply.headers.add("content-length", std::to_string(reply.body.size()));
  has_started_ = true;
  const std::lock_guard lock(mutex_);
  news_.head = {reply.status, std::move(reply.headers), has_body, reply.refuses_client};
  news_.consumed_bytes += std::exchange(upload_, {}).size();
  news_.has_output = true;
  has_replied_ = true;
  body_ = std::move(reply.body);
  output_ = body_;
  progress_ = Progress::complete;
}

void Http2Stream::answer(const Handler& handler) {
  Reply reply = handler(*this);
  const bool has_body = reply.has_body_for(*this);
  if (has_body && !reply.relayed)
    reply.headers.add("content-length", std::to_string(reply.body.size()));
  send_head({reply.status, std::move(reply.headers), has_body, reply.refuses_client});
  if (!has_body) return;

  if (!reply.relayed) {
    send(reply.body);
    return;
  }
  std::string_view chunk = reply.relayed->next_chunk();
  while (!chunk.empty() && send(chunk)) chunk = reply.relayed->next_chunk();
}

void Http2Stream::send_head(ReplyHead head) {
  const std::lock_guard lock(mutex_);
  news_.head = std::move(head);
  news_.consumed_bytes += std::exchange(upload_, {}).size();
  has_replied_ = true;
  has_news_->set();
}

/// False when the stream was closed first.
bool Http2Stream::send(std::string_view bytes) {
  std::unique_lock lock(mutex_);
  output_ = bytes;
  news_.has_output = true;
  has_news_->set();
  changed_.wait(lock, [&] { return output_.empty() || closed_; });
  output_ = {};
  return !closed_;
}

void Http2Stream::finish(Progress progress) {
  const std::lock_guard lock(mutex_);
  if (!has_replied_) news_.head = {.status = 500, .has_body = false};
  progress_ = progress;
  news_.has_output = true;
  has_news_->set();
}

void Http2Stream::add_upload(std::string_view bytes) {
  const std::lock_guard lock(mutex_);
  if (has_replied_) {
    // The rest of a refused upload is drained: some clients lose the reply when the stream is
    // reset.
    news_.consumed_bytes += bytes.size();
    return;
  }
  upload_ += bytes;
  changed_.notify_one();
}

void Http2Stream::end_upload() {
  const std::lock_guard lock(mutex_);
  upload_ended_ = true;
  changed_.notify_one();
}

Http2Stream::News Http2Stream::take_news() {
  const std::lock_guard lock(mutex_);
  News news = std::exchange(news_, {});
  return closed_ ? News{} : news;
}

Http2Stream::Output Http2Stream::take_output(std::span<char> buffer) {
  const std::lock_guard lock(mutex_);
  const size_t size = output_.copy(buffer.data(), buffer.size());
  output_.remove_prefix(size);
  if (size > 0 && output_.empty()) changed_.notify_one();
  return {size, output_.empty() ? progress_ : Progress::more};
}

void Http2Stream::close() {
  const std::lock_guard lock(mutex_);
  closed_ = true;
  departure_.cancel();
  changed_.notify_one();
}

bool Http2Stream::is_running() {
  const std::lock_guard lock(mutex_);
  return has_started() && progress_ == Progress::more;
}

bool Http2Stream::is_over() {
  const std::lock_guard lock(mutex_);
  return closed_ && (!has_started() || progress_ != Progress::more);
}

} // namespace corvane::http
