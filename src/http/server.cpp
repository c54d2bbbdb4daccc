#include "http/server.h"

#include "http/connection_loop.h"

#include <malloc.h>

namespace corvane::http {

namespace {

using namespace std::chrono_literals;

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

Server::Server(Listener listener, Handler handler, ServerLimits limits, Screen screen)
    : port_(listener.port()), loop_(std::make_shared<ConnectionLoop>(std::move(handler), limits,
                                                                     nullptr, std::move(screen))) {
  give_back_large_blocks();
  thread_ = std::thread([loop = loop_, listener = std::move(listener)] { loop->serve(listener); });
}

Server::~Server() {
  if (stop(base::Deadline::after(0ms))) return;
  // The process is about to end, and OpenSSL's exit handler frees what a running transfer uses.
  loop_->hang_up();
  loop_->wait_until_none(base::Deadline::after(time_to_unwind));
}

bool Server::stop(base::Deadline deadline) {
  loop_->request_stop();
  if (thread_.joinable()) thread_.join();
  return loop_->wait_until_none(deadline);
}

} // namespace corvane::http
