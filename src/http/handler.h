#pragma once

// What a server asks of the code that answers its requests, whichever protocol carries them.

#include "http/client.h"

#include <functional>

namespace corvane::http {

/// A request whose head has arrived. Its body stays with the client until it is asked for.
class IncomingRequest {
public:
  std::string method;
  std::string target; ///< the path and the query, as they were sent
  Headers headers;

  IncomingRequest() = default;
  IncomingRequest(const IncomingRequest&) = delete;
  IncomingRequest& operator=(const IncomingRequest&) = delete;
  virtual ~IncomingRequest() = default;

  /// The whole body. Throws `Error` when it exceeds `limit` bytes, is malformed or breaks off.
  virtual std::string read_body(size_t limit) = 0;

  /// Cancelled when the client has left. It outlives the reply.
  virtual Cancellation& departure() = 0;

  /// True when the client holds its body back until it is told to go on.
  bool expects_continue() const;
};

struct Reply {
  int status = 200;
  /// Without those that frame the body or manage the connection, which are the server's to write.
  Headers headers = {};
  std::string body = {};
  /// Takes the place of `body`. Each chunk is passed on as it comes, and no sooner than the client
  /// takes it. When it breaks off, the client sees a broken stream.
  std::optional<Response> relayed = {};
  /// The client has not shown that it may be served. Its connection ends after this reply, and
  /// until one of its requests is served, it is the first to go when the server is full.
  bool refuses_client = false;

  /// False for the replies that end with their head, whatever it says.
  bool has_body_for(const IncomingRequest& request) const;
};

/// Called on many threads at once. It may block, which holds up no other request.
using Handler = std::function<Reply(IncomingRequest&)>;

/// Looks at a request's head before any handler does, and refuses it with a reply of its own, which
/// needs no more than its `body`. It is called on the thread that watches every connection, so it
/// must be quick and never block: a client refused here costs the server no thread at all.
using Screen = std::function<std::optional<Reply>(const IncomingRequest&)>;

} // namespace corvane::http
