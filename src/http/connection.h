#pragma once

// What a server keeps of one connection, between the turns of the threads that serve it.
// For use inside http/ only.

#include "http/server_connection.h"

#include <atomic>
#include <memory>
#include <variant>

namespace corvane::http {

class Connection;

/// The connection waits for input until the deadline, without a thread.
struct Pause {
  base::Deadline deadline;
};

using Outcome = std::variant<Pause, Ending>;

/// What the server does next with a connection that has waited for input.
enum class Step {
  wait,         ///< for more input
  wait_to_send, ///< for more input, or for room for what is queued to go out
  work,         ///< on a thread of its own
  over,         ///< it has had its last answer, and its end is graceful
};

/// HTTP/1.1 or HTTP/2, with what it has to remember while the connection waits.
class Protocol {
public:
  virtual ~Protocol() = default;

  /// On a thread of its own, until nothing is left to do but wait for input.
  virtual Outcome serve(Connection& connection) = 0;
  /// On the thread that watches all connections, which it must never hold up, with the input that
  /// came while the connection waited: whether that is worth a thread. A client that has not been
  /// served is answered here when it is refused, and so is never given one. It may bring the
  /// deadline closer, and throws when the connection has to be reset.
  virtual Step step(Connection& connection) = 0;
  /// The connection is closed while it waits: its last words, which must not block.
  virtual void give_up(Connection& connection) noexcept;
  /// Whether a request goes on when the client's input ends, for its client may be waiting for
  /// the answer with only its sending side shut.
  virtual bool outlasts_end_of_input() const { return false; }
};

class Connection {
public:
  Connection(int socket, const Handler& handler, const Screen& screen, const base::Event& stopping,
             ServerLimits limits, std::string input);

  /// Chooses the protocol once the first bytes show it. False while they cannot tell yet.
  bool find_protocol();

  /// Reads what has arrived. False when the client has closed. Throws `SystemError`.
  bool receive();

  enum class Rest { input, quiet, closed };
  /// Waits on this thread for the client's next bytes, but only a short while, not past `until`,
  /// and not at all for a client that has not been served yet. Meanwhile the server may take the
  /// connection away, which then counts as closed.
  Rest rest(base::Deadline until);

  /// The screen's refusal of a request, if any.
  std::optional<Reply> screened(const IncomingRequest& request) const {
    return screen ? screen(request) : std::nullopt;
  }

  const int socket; ///< non-blocking
  const Handler& handler;
  const Screen& screen;
  const base::Event& stopping;
  const ServerLimits limits;
  std::string input; ///< received, and not yet parsed
  /// Cancelled when the client hangs up while a request of its is at work.
  Cancellation departure;
  /// What its requests have shown so far. Set by the thread that serves it, and read by the one
  /// that chooses who gives way when the server is full.
  enum class Standing {
    new_comer, ///< neither served nor refused
    served,    ///< some request of it passed the screen, and so it stays
    refused,   ///< refused and never served: among the first to go
  };
  std::atomic<Standing> standing = Standing::new_comer;
  bool is_served() const { return standing == Standing::served; }
  /// After each answer, or a stream that the client's protocol refused.
  void note_answer(bool refuses_client) {
    if (!refuses_client) standing = Standing::served;
    if (refuses_client && !is_served()) standing = Standing::refused;
  }
  bool is_refused() const { return standing == Standing::refused; }
  /// Whether a client that has not been served has spent what it may send before its first head is
  /// whole, given the bytes that it has sent so far.
  bool exceeds_budget(size_t bytes) const {
    return !is_served() && bytes > limits.head_size + budget_beyond_a_head;
  }
  /// What framing may add to a head of the largest size.
  static constexpr size_t budget_beyond_a_head = 16 * 1024;
  /// It has had its last answer, and waits for its client to take it.
  std::atomic<bool> lingers = false;
  /// Of the wait for the next input: for the first head, for the next request, or for the rest of
  /// a head.
  base::Deadline deadline = base::Deadline::never();
  std::unique_ptr<Protocol> protocol;

  enum class Activity { working, resting, taken_away };
  std::atomic<Activity> activity = Activity::working;
  uint64_t id = 0; ///< the server's
};

std::unique_ptr<Protocol> http1_protocol();
/// For a connection whose input starts with the client's preface.
std::unique_ptr<Protocol> http2_protocol();

} // namespace corvane::http
