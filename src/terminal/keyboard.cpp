#include "terminal/keyboard.h"

#include "base/descriptor.h"
#include "base/error.h"

#include <poll.h>
#include <unistd.h>

#include <optional>

namespace corvane::terminal {

namespace {

constexpr char escape = '\x1b';
constexpr char control_c = '\x03';
constexpr std::string_view hide_cursor = "\x1b[?25l";
constexpr std::string_view show_cursor = "\x1b[?25h";

/// The bytes of one key arrive together; an Esc that nothing follows this soon was pressed alone.
constexpr base::Duration sequence_gap{50};

void write_without_checking(std::string_view bytes) {
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, bytes.data(), bytes.size());
}

termios current_attributes() {
  termios attributes{};
  base::check_system_call(::tcgetattr(STDIN_FILENO, &attributes));
  return attributes;
}

char read_byte() {
  const std::string byte = base::read_some(STDIN_FILENO, 1);
  if (byte.empty()) throw base::Error("the terminal was closed");
  return byte[0];
}

std::optional<char> read_following_byte() {
  const auto deadline = base::Deadline::after(sequence_gap);
  if (!base::wait_for_descriptor(STDIN_FILENO, POLLIN, deadline)) return std::nullopt;
  return read_byte();
}

Key::Kind read_escape_sequence() {
  const auto introducer = read_following_byte();
  if (!introducer || introducer == escape) return Key::Kind::escape;
  if (introducer != '[' && introducer != 'O') return Key::Kind::other;

  auto last = read_following_byte();
  while (last && *last >= ' ' && *last < '@') last = read_following_byte(); // parameters
  return last == 'A' ? Key::Kind::up : last == 'B' ? Key::Kind::down : Key::Kind::other;
}

} // namespace

RawMode::RawMode() : saved_attributes_(current_attributes()), guard_([this] { restore(); }) {
  termios raw = saved_attributes_;
  ::cfmakeraw(&raw);
  base::check_system_call(::tcsetattr(STDIN_FILENO, TCSANOW, &raw));
  write_without_checking(hide_cursor);
}

void RawMode::restore() const {
  ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_attributes_);
  write_without_checking(show_cursor);
}

Key read_key() {
  switch (const char byte = read_byte()) {
  case escape: return {read_escape_sequence()};
  case control_c: return {Key::Kind::interrupt};
  case '\r':
  case '\n': return {Key::Kind::enter};
  default: return {Key::Kind::character, byte};
  }
}

} // namespace corvane::terminal
