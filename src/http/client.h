#pragma once

#include "base/deadline.h"
#include "base/error.h"
#include "base/url.h"
#include "http/headers.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace corvane::http {

/// What is kept of a connection once a request has finished with it.
enum class ConnectionSharing {
  /// It waits for the next request, with the client and its copies, for any thread. Which requests
  /// may take it is said at `Request::safe_to_repeat`.
  client,
  /// Nothing: each request opens a connection of its own, and closes it as it ends. A thread keeps
  /// only the libcurl handle that ran its requests, which holds no connection, until it ends.
  none,
};

/// Ends, from any thread and for good, the waits of the requests that watch it.
class Cancellation {
public:
  Cancellation() = default;
  Cancellation(const Cancellation&) = delete;
  Cancellation& operator=(const Cancellation&) = delete;

  void cancel();
  bool is_cancelled() const;

private:
  friend class Transfer;

  /// False when it is cancelled already. Until `stop_watching`, `cancel` then wakes the libcurl
  /// multi handle that waits.
  bool watch(void* multi);
  /// False when it was cancelled meanwhile.
  bool stop_watching();

  mutable std::mutex mutex_;
  bool is_cancelled_ = false;
  void* watcher_ = nullptr;
};

struct ClientSettings {
  std::string user_agent = {};
  /// Sent unless a request has a header of the same name.
  Headers default_headers = {};
  base::Duration connect_timeout = std::chrono::seconds(10);
  /// Bounds each wait for more of the response.
  base::Duration read_timeout = base::Duration::max();
  /// Bounds a request from its start to the end of its body, redirects included.
  base::Duration request_timeout = base::Duration::max();
  /// libcurl may fill it a hundred times before it gives us a turn, so this bounds a chunk.
  long receive_buffer_size = 128 * 1024;
  ConnectionSharing connection_sharing = ConnectionSharing::client;
};

/// A redirect that is not followed is the response. None is followed from https to http.
enum class Redirects { follow, same_origin, never };

struct Request {
  std::string method = "GET";
  base::Url url = {};
  Headers headers = {};
  std::optional<std::string> body = {};
  Redirects redirects = Redirects::follow;
  /// libcurl silently sends a request again when a reused connection turns out to be dead. So only
  /// GET, HEAD and the requests marked here reuse one of a client that keeps them; the others are
  /// never sent twice.
  bool safe_to_repeat = false;
  /// Bounds the wait for the response's head, and nothing after it.
  base::Deadline head_deadline = base::Deadline::never();
  /// Cancelled when the response is no longer wanted. Any wait for its head or its body then fails.
  /// It has to outlive the response.
  Cancellation* cancellation = nullptr;
};

/// No response arrived, or its body broke off.
class TransportError : public base::Error {
public:
  enum class Kind { timeout, connect, other };

  TransportError(Kind kind, std::string message) : Error(std::move(message)), kind_(kind) {}

  Kind kind() const { return kind_; }

private:
  Kind kind_;
};

/// A body could not be read whole.
class BodyReadError : public base::Error {
public:
  static BodyReadError too_large(size_t limit);
  static BodyReadError broken(const TransportError& cause);

  /// None when the body was too large.
  const std::optional<TransportError>& cause() const { return cause_; }

private:
  using Error::Error;

  std::optional<TransportError> cause_;
};

/// No client could be made: libcurl did not load, or would not start. Each caller says what that
/// means for its own work, since no request of it can be sent.
class ClientUnavailable : public base::Error {
public:
  using Error::Error;
};

/// True when the network failed, rather than the server answering badly.
bool is_transport_failure(const base::Error& error);

class Transfer;
class ConnectionPool;

/// Frees the libcurl handles that this thread keeps for the clients of `ConnectionSharing::none`,
/// as its end would. A thread that the process does not wait for calls it before it says that it
/// is done, since its end comes after that, when whoever waited on it may have ended or checked
/// for leaks.
void free_handles_of_this_thread();

/// A response whose head has arrived. Its body is read on demand, so the sender is held back while
/// nobody reads, and dropping the response ends the request.
class Response {
public:
  Response(Response&&) noexcept;
  Response& operator=(Response&&) noexcept;
  ~Response();

  int status() const;
  bool is_success() const { return status() >= 200 && status() < 300; }
  const Headers& headers() const;

  /// The next bytes of the body, valid until the next call; empty at its end. Throws
  /// `TransportError`.
  std::string_view next_chunk();

  /// True when `next_chunk` has its result already.
  bool is_ready() const;

  /// The rest of the body, refused as soon as it is known to exceed `limit` bytes. Throws
  /// `BodyReadError`.
  std::string read_bounded_body(size_t limit);

private:
  friend class Client;
  explicit Response(std::unique_ptr<Transfer> transfer);

  std::unique_ptr<Transfer> transfer_;
};

/// Speaks HTTP/1.1 and HTTP/2 over http and https. It adds no header but Host, User-Agent, Accept
/// and the body's length, and decompresses nothing. Copies share their idle connections, if they
/// keep any, and may be used from several threads. It goes through the proxy that the environment
/// names, but reaches a loopback host directly.
class Client {
public:
  /// Loads libcurl, on the first call, and contacts nothing. Throws `ClientUnavailable`.
  explicit Client(ClientSettings settings);

  /// Waits for the response's head. The deadline also bounds reading its body. Any status is a
  /// response; only the lack of one throws `TransportError`.
  Response send(Request request, base::Deadline deadline = base::Deadline::never()) const;

private:
  ClientSettings settings_;
  std::shared_ptr<ConnectionPool> pool_;
};

} // namespace corvane::http
