#include "base/descriptor.h"

#include "base/error.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace corvane::base {

namespace {

template <class Transfer> size_t transfer_when_ready(int descriptor, short events, Transfer call) {
  while (true) {
    const ssize_t count = call();
    if (count >= 0) return static_cast<size_t>(count);
    if (errno == EAGAIN) {
      wait_for_descriptor(descriptor, events, Deadline::never());
    } else if (errno != EINTR) {
      throw SystemError(errno);
    }
  }
}

size_t append_one_read(int descriptor, std::string& bytes, size_t limit) {
  std::array<char, 65536> buffer;
  const size_t count = transfer_when_ready(descriptor, POLLIN, [&] {
    return ::read(descriptor, buffer.data(), std::min(limit, buffer.size()));
  });
  bytes.append(buffer.data(), count);
  return count;
}

} // namespace

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
  const int number = std::exchange(other.number_, -1);
  close();
  number_ = number;
  return *this;
}

void Descriptor::close() {
  if (number_ >= 0) ::close(std::exchange(number_, -1));
}

Pipe make_pipe() {
  std::array<int, 2> ends{};
  check_system_call(::pipe2(ends.data(), O_CLOEXEC));
  return {Descriptor(ends[0]), Descriptor(ends[1])};
}

void raise_descriptor_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

bool wait_for_any(std::span<pollfd> watched, Deadline deadline) {
  while (true) {
    const int ready = ::poll(watched.data(), watched.size(), deadline.poll_timeout());
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) throw SystemError(errno);
    if (deadline.expired()) return false;
  }
}

bool wait_for_descriptor(int descriptor, short events, Deadline deadline) {
  pollfd watched{.fd = descriptor, .events = events, .revents = 0};
  return wait_for_any({&watched, 1}, deadline);
}

bool wait_for_input(int descriptor, int interruption, Deadline deadline) {
  std::array<pollfd, 2> watched{{{descriptor, POLLIN, 0}, {interruption, POLLIN, 0}}};
  return wait_for_any(watched, deadline) && watched[0].revents != 0;
}

std::string read_some(int descriptor, size_t limit) {
  std::string bytes;
  append_one_read(descriptor, bytes, limit);
  return bytes;
}

std::string read_up_to(int descriptor, size_t limit) {
  std::string bytes;
  while (bytes.size() < limit && append_one_read(descriptor, bytes, limit - bytes.size()) > 0) {}
  return bytes;
}

std::string read_line(int descriptor, size_t limit) {
  std::string line;
  while (line.size() < limit && !line.ends_with('\n') && append_one_read(descriptor, line, 1) > 0) {
  }
  return line;
}

void write_all(int descriptor, std::string_view bytes) {
  while (!bytes.empty()) {
    bytes.remove_prefix(transfer_when_ready(
        descriptor, POLLOUT, [&] { return ::write(descriptor, bytes.data(), bytes.size()); }));
  }
}

} // namespace corvane::base
