#include "setup/progress.h"

#include "core/output.h"
#include "terminal/style.h"

#include <array>

namespace corvane::setup {

std::string render_setup_step(SetupStepKind kind, std::string_view label, std::string_view detail) {
  struct Look {
    std::string_view glyph;
    terminal::Style style;
  };
  constexpr std::array<Look, 4> looks{{
      {"◇", terminal::dim},
      {"✓", {.color = terminal::Color::green}},
      {"▶", terminal::bold_accent},
      {"✓", {.bold = true, .color = terminal::Color::green}},
  }};
  const Look& look = looks.at(static_cast<size_t>(kind));
  const bool color = terminal::stderr_colour_enabled();
  return fmt::format("  {} {} {}", terminal::paint(look.glyph, look.style, color),
                     terminal::paint(fmt::format("{:<7}", label), terminal::bold, color), detail);
}

std::string render_choice_line(std::string_view title, std::string_view description) {
  const bool color = terminal::stderr_colour_enabled();
  return fmt::format("{} {}\n  {}\n", terminal::paint("◆", terminal::accent, color),
                     terminal::paint(title, terminal::bold, color), description);
}

void print_setup_step(SetupStepKind kind, std::string_view label, std::string_view detail) {
  core::print_stderr_line(render_setup_step(kind, label, detail));
}

} // namespace corvane::setup
