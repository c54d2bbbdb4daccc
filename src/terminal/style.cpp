#include "terminal/style.h"

#include "base/environment.h"
#include "base/text.h"

#include <fmt/core.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace corvane::terminal {

namespace {

ColorMode color_mode = ColorMode::automatic;

bool colour_enabled(int descriptor) {
  if (color_mode != ColorMode::automatic) return color_mode == ColorMode::always;
  if (base::nonempty_environment_variable("NO_COLOR")) return false;
  if (base::nonempty_environment_variable("CLICOLOR_FORCE").value_or("0") != "0") return true;
  return base::environment_variable("CLICOLOR") != "0" &&
         base::environment_variable("TERM") != "dumb" && ::isatty(descriptor) == 1;
}

std::string_view sequence_for(Color color) {
  switch (color) {
  case Color::accent: return "\x1b[38;2;230;32;233m";
  case Color::red: return "\x1b[31m";
  case Color::green: return "\x1b[32m";
  case Color::yellow: return "\x1b[33m";
  case Color::blue: return "\x1b[34m";
  case Color::cyan: return "\x1b[36m";
  case Color::none: break;
  }
  return "";
}

} // namespace

void set_color_mode(ColorMode mode) { color_mode = mode; }

bool stdout_colour_enabled() { return colour_enabled(STDOUT_FILENO); }
bool stderr_colour_enabled() { return colour_enabled(STDERR_FILENO); }

bool stdin_is_terminal() { return ::isatty(STDIN_FILENO) == 1; }
bool stdout_is_terminal() { return ::isatty(STDOUT_FILENO) == 1; }
bool stderr_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }

size_t width() {
  const auto columns =
      base::parse_integer<size_t>(base::environment_variable("COLUMNS").value_or(""));
  if (columns > 0U) return *columns;
  for (const int descriptor : {STDOUT_FILENO, STDERR_FILENO}) {
    if (::isatty(descriptor) == 1) return terminal_width(descriptor);
  }
  return 0;
}

size_t terminal_width(int descriptor) {
  winsize size{};
  return ::ioctl(descriptor, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

std::string paint(std::string_view text, Style style, bool enabled) {
  if (!enabled) return std::string(text);
  return fmt::format("{}{}{}{}{}", style.bold ? "\x1b[1m" : "", style.dim ? "\x1b[2m" : "",
                     sequence_for(style.color), text, reset_sequence);
}

std::string labeled_line(std::string_view label, std::string_view value) {
  const bool styled = stderr_is_terminal() && stderr_colour_enabled();
  return fmt::format("{} {}\n", paint(fmt::format("{}:", label), dim, styled),
                     paint(value, accent, styled));
}

} // namespace corvane::terminal
