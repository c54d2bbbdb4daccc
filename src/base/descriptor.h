#pragma once

#include "base/deadline.h"

#include <poll.h>

#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace corvane::base {

/// Owns a file descriptor. Whoever opens one makes it close-on-exec.
class Descriptor {
public:
  Descriptor() = default;
  explicit Descriptor(int number) : number_(number) {}
  Descriptor(Descriptor&& other) noexcept : number_(std::exchange(other.number_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept;
  ~Descriptor() { close(); }

  int get() const { return number_; }
  explicit operator bool() const { return number_ >= 0; }
  void close();

private:
  int number_ = -1;
};

struct Pipe {
  Descriptor read_end;
  Descriptor write_end;
};

Pipe make_pipe();

/// Lets this process, and the children that it starts from now on, open as many descriptors as the
/// system allows.
void raise_descriptor_limit();

// These retry interrupted calls, wait when the descriptor is non-blocking, and throw `SystemError`.

/// poll(2), in which a negative descriptor is ignored. False when the deadline came first.
bool wait_for_any(std::span<pollfd> watched, Deadline deadline);

/// Waits for one of poll(2)'s `events`, a hang-up or an error. False when the deadline came first.
bool wait_for_descriptor(int descriptor, short events, Deadline deadline);

/// Waits until there is something to read. False when the deadline came first, or when the
/// descriptor `interruption` became readable instead.
bool wait_for_input(int descriptor, int interruption, Deadline deadline);

/// What one read gives, at most `limit` bytes; empty at the end of input.
std::string read_some(int descriptor, size_t limit);

/// Reads to the end of input, but no more than `limit` bytes. Ask for one byte more than is
/// allowed to recognise input that is too large.
std::string read_up_to(int descriptor, size_t limit);

/// Reads one line, with its line feed, of at most `limit` bytes, and nothing that follows it.
std::string read_line(int descriptor, size_t limit);

void write_all(int descriptor, std::string_view bytes);

} // namespace corvane::base
