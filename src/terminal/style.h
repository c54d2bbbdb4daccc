#pragma once

#include <string>
#include <string_view>

namespace corvane::terminal {

enum class ColorMode { automatic, always, never };

/// Applies to both streams, for the rest of the process.
void set_color_mode(ColorMode mode);

/// Under `automatic`: a terminal, as far as NO_COLOR, CLICOLOR_FORCE, CLICOLOR and TERM agree.
bool stdout_colour_enabled();
bool stderr_colour_enabled();

bool stdin_is_terminal();
bool stdout_is_terminal();
bool stderr_is_terminal();

/// `COLUMNS`, else the width of the terminal on standard output or error; 0 when there is none.
size_t width();

/// The width of the terminal on `descriptor` itself; 0 when it is none.
size_t terminal_width(int descriptor);

enum class Color { none, accent, red, green, yellow, blue, cyan };

struct Style {
  bool bold = false;
  bool dim = false;
  Color color = Color::none;
};

constexpr Style bold{.bold = true};
constexpr Style dim{.dim = true};
constexpr Style accent{.color = Color::accent};
constexpr Style bold_accent{.bold = true, .color = Color::accent};

constexpr std::string_view reset_sequence = "\x1b[0m";

/// `text` in that style when `enabled`, else as it is.
std::string paint(std::string_view text, Style style, bool enabled);

/// "label: value" and a line feed, styled for standard error.
std::string labeled_line(std::string_view label, std::string_view value);

} // namespace corvane::terminal
