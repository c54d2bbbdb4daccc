#include "terminal/keyboard.h"

#include "base/descriptor.h"
#include "base/error.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <optional>

namespace corvane::terminal {

namespace {

constexpr char escape = '\x1b';
constexpr char control_c = '\x03';
constexpr std::string_view hide_cursor = "\x1b[?25l";
constexpr std::string_view show_cursor = "\x1b[?25h";

/// The bytes of one key arrive together; an Esc that nothing follows this soon was pressed alone.
constexpr base::Duration sequence_gap{50};

constexpr std::array fatal_signals{SIGHUP, SIGINT, SIGQUIT, SIGTERM};

// A signal handler can reach nothing but globals.
termios saved_attributes;
std::array<sighandler_t, fatal_signals.size()> saved_handlers;

void write_without_checking(std::string_view bytes) {
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, bytes.data(), bytes.size());
}

void restore_terminal() {
  ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_attributes);
  write_without_checking(show_cursor);
}

void restore_and_die(int signal) {
  restore_terminal();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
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

RawMode::RawMode() {
  base::check_system_call(::tcgetattr(STDIN_FILENO, &saved_attributes));
  termios raw = saved_attributes;
  ::cfmakeraw(&raw);
  base::check_system_call(::tcsetattr(STDIN_FILENO, TCSANOW, &raw));
  for (size_t i = 0; i < fatal_signals.size(); ++i) {
    saved_handlers[i] = std::signal(fatal_signals[i], restore_and_die);
    if (saved_handlers[i] == SIG_IGN) std::signal(fatal_signals[i], SIG_IGN);
  }
  write_without_checking(hide_cursor);
}

RawMode::~RawMode() {
  restore_terminal();
  for (size_t i = 0; i < fatal_signals.size(); ++i)
    std::signal(fatal_signals[i], saved_handlers[i]);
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
