#include "http/server.h"

#include "http/client.h"

#include <malloc.h>
#include <sys/socket.h>

#include <condition_variable>
#include <mutex>
#include <set>

namespace corvane::http {

namespace {

using namespace std::chrono_literals;

/// For a refused client to finish its upload, before which it may not read our answer.
constexpr base::Duration linger_time = 10s;
constexpr base::Duration pause_after_failure = 50ms;
constexpr base::Duration time_to_unwind = 200ms;

/// Request bodies of up to 32 MiB come and go on many threads. glibc serves a large block, once one
/// of its size has been freed, from the arena of the thread that asks, and keeps the memory there:
/// four uploads of 20 MiB left the idle proxy at 38 to 50 MB instead of 18. With a fixed threshold
/// every block of this size or more is a mapping of its own, which goes back when it is freed.
constexpr int own_mapping_size = 256 * 1024;

void give_back_large_blocks() {
  static const bool is_set = ::mallopt(M_MMAP_THRESHOLD, own_mapping_size) == 1;
  (void)is_set;
}

} // namespace

/// Shared by the server and the threads of its connections.
class Server::Connections : public std::enable_shared_from_this<Connections> {
public:
  Connections(Handler handler, ServerLimits limits)
      : handler_(std::move(handler)), limits_(limits) {}

  void accept_until_stopped(const Listener& listener) {
    while (!stopping.is_set()) {
      try {
        base::wait_for_input(listener.descriptor(), stopping.descriptor(), base::Deadline::never());
        if (auto socket = listener.accept(base::Deadline::after(0ms))) start(std::move(*socket));
      } catch (const std::exception&) {
        // We are out of descriptors or threads, until some connection ends.
        std::this_thread::sleep_for(pause_after_failure);
      }
    }
  }

  bool wait_until_none(base::Deadline deadline) {
    std::unique_lock lock(mutex_);
    return ended_.wait_until(lock, deadline.time(), [&] { return sockets_.empty(); });
  }

  /// To each connection it looks as if its client had left.
  void hang_up() {
    const std::lock_guard lock(mutex_);
    for (const int socket : sockets_) ::shutdown(socket, SHUT_RD);
  }

  base::Event stopping;

private:
  void start(base::Descriptor socket) {
    const std::lock_guard lock(mutex_);
    const int number = socket.get();
    std::thread(&Connections::serve, shared_from_this(), std::move(socket)).detach();
    sockets_.insert(number);
  }

  void serve(base::Descriptor socket) {
    const Ending ending = serve_connection({socket.get(), handler_, stopping, limits_});
    // The process may end as soon as the last connection is forgotten.
    close_connections_of_this_thread();
    forget(socket.get());
    if (ending == Ending::reset) {
      close_with_reset(std::move(socket));
    } else {
      close_gracefully(std::move(socket), base::Deadline::after(linger_time),
                       stopping.descriptor());
    }
  }

  void forget(int socket) {
    const std::lock_guard lock(mutex_);
    sockets_.erase(socket);
    ended_.notify_all();
  }

  Handler handler_;
  ServerLimits limits_;
  std::mutex mutex_;
  std::condition_variable ended_;
  std::set<int> sockets_;
};

Server::Server(Listener listener, Handler handler, ServerLimits limits)
    : port_(listener.port()),
      connections_(std::make_shared<Connections>(std::move(handler), limits)) {
  give_back_large_blocks();
  acceptor_ = std::thread(&Connections::accept_until_stopped, connections_, std::move(listener));
}

Server::~Server() {
  if (stop(base::Deadline::after(0ms))) return;
  // The process is about to end, and OpenSSL's exit handler frees what a running transfer uses.
  connections_->hang_up();
  connections_->wait_until_none(base::Deadline::after(time_to_unwind));
}

bool Server::stop(base::Deadline deadline) {
  connections_->stopping.set();
  if (acceptor_.joinable()) acceptor_.join();
  return connections_->wait_until_none(deadline);
}

} // namespace corvane::http
