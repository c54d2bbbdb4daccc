#pragma once

// One exchange on libcurl.
// For use inside http/ only.

#include "base/descriptor.h"
#include "http/client.h"
#include "http/curl.h"

#include <array>
#include <mutex>
#include <vector>

namespace corvane::http {

/// A multi handle keeps the connections of its finished transfers, unless the client keeps none.
/// Each transfer borrows one for itself, so reading one response never pulls in bytes of another.
class ConnectionPool {
public:
  MultiHandle take();
  void give_back(MultiHandle handle);

  /// libcurl closes a socket before it hands over the last bytes read from it, which delays a
  /// proxied answer measurably. So the socket of a client that keeps no connection waits here,
  /// until the next one or an empty one comes, which the transfer sends as it ends.
  void close_later(base::Descriptor socket);

private:
  // In this order, because a handle of `idle_` that still has a socket to close as it goes closes
  // it into the others.
  std::mutex mutex_;
  base::Descriptor spent_socket_;
  std::vector<MultiHandle> idle_;
};

class Transfer {
public:
  Transfer(Request request, const ClientSettings& settings, std::shared_ptr<ConnectionPool> pool,
           base::Deadline deadline);
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  ~Transfer();

  void await_head();
  std::string_view next_chunk();
  bool is_ready() const { return result_ || (!chunk_delivered_ && !received_.empty()); }

  const Request& request() const { return request_; }
  int status() const { return status_; }
  const Headers& headers() const { return headers_; }

private:
  template <class Setting> void set(CURLoption option, Setting setting);
  void set_connection_options(const ClientSettings& settings);
  void set_trust_roots();
  void set_method_and_body();
  void set_headers();
  void watch_tls_closure();

  template <class Condition> void run_until(base::Deadline deadline, Condition condition);
  void wait_for_activity(base::Deadline deadline);
  void release_sent_body();
  void advance();
  CURLcode judged(CURLcode result);
  [[noreturn]] void throw_failure() const;
  bool take_head_line(std::string_view line);
  void note_framing();

  static size_t on_head_line(char* bytes, size_t, size_t size, void* self);
  static size_t on_body_bytes(char* bytes, size_t, size_t size, void* self);
  static CURLcode on_tls_context(CURL*, void* context, void*);
  static void on_tls_event(const void* session, int where, int value);

  Request request_;
  std::shared_ptr<ConnectionPool> pool_;
  base::Deadline deadline_;
  base::Duration read_timeout_;
  std::array<char, CURL_ERROR_SIZE> error_text_{};
  CurlList header_list_;
  MultiHandle multi_;
  EasyHandle easy_;

  int status_ = 0;
  Headers headers_;
  size_t head_size_ = 0;
  bool head_complete_ = false;
  std::string received_;
  bool chunk_delivered_ = false; ///< until then `received_` holds what came with the head
  /// Only the end of the connection ends the body (HTTP/1.x without a length or chunks).
  bool is_delimited_by_close_ = false;
  bool watches_tls_closure_ = false;
  /// The TLS session of the origin's connection, once the head has come, if it is watched.
  const void* tls_session_ = nullptr;
  bool has_close_notify_ = false;
  std::optional<CURLcode> result_;
};

} // namespace corvane::http
