#include "auth/login_dialogue.h"

#include "base/text.h"
#include "base/unicode.h"
#include "config/region.h"
#include "core/browser.h"
#include "core/confirmation.h"
#include "core/output.h"
#include "terminal/picker.h"
#include "terminal/style.h"

namespace corvane::auth {

namespace {

constexpr size_t answer_limit = 8192;

[[noreturn]] void fail_target_required(std::string_view message) {
  core::fail({core::ErrorCategory::usage, "auth_target_required"}, message);
}

bool try_open_browser(const base::Url& url) {
  try {
    core::open_browser(url);
    return true;
  } catch (const base::Error&) {
    return false;
  }
}

std::vector<std::string> wrap_words(std::string_view text, size_t width) {
  std::vector<std::string> lines(1);
  for (std::string_view word : base::split(text, ' ')) {
    if (!lines.back().empty()) {
      if (lines.back().size() + 1 + word.size() <= width) {
        lines.back() += ' ';
      } else {
        lines.emplace_back();
      }
    }
    for (; word.size() > width; word.remove_prefix(width))
      lines.emplace(lines.end() - 1, word.substr(0, width));
    lines.back() += word;
  }
  return lines;
}

/// `text` is ASCII.
std::string note_box(std::string_view text, bool color) {
  constexpr size_t icon_width = 2;
  const size_t columns = terminal::width();
  const auto lines =
      wrap_words(text, (columns == 0 ? 76 : std::max<size_t>(columns, 14) - 4) - icon_width);
  const size_t width = std::ranges::max(lines, {}, &std::string::size).size();

  std::string rule;
  for (size_t i = 0; i < icon_width + width + 2; ++i) rule += "─";
  std::string box = "╭" + rule + "╮\n";
  std::string icon = terminal::paint("ℹ ", {.bold = true, .color = terminal::Color::blue}, color);
  for (const std::string& line : lines)
    box += fmt::format("│ {}{:{}} │\n", std::exchange(icon, "  "), line, width);
  return box + "╰" + rule + "╯";
}

} // namespace

void welcome() {
  core::print_stderr_line("\nWelcome to Corvane!\nAuthenticate to use Corvane's CLI workflows.\n");
}

std::string ask_for_region(bool no_input) {
  constexpr std::string_view variables = "(or set MARLWICK_CORVANE_REGION / CORVANE_BASE_URL)";
  if (no_input)
    fail_target_required(
        fmt::format("input is disabled: pass --region us|eu or --base-url <url> {}", variables));

  std::vector<terminal::PickerItem> items;
  for (const config::Region& region : config::regions) {
    items.push_back({std::string(region.code), fmt::format("GCP region: {}", region.data_region)});
  }
  const auto [kind, index] =
      core::with_code({core::ErrorCategory::usage, "auth_target_required"}, [&] {
        return terminal::pick_from_list("Select a Corvane data region", items);
      });
  if (kind == terminal::PickerOutcome::Kind::cancelled) fail_target_required("cancelled");
  if (kind == terminal::PickerOutcome::Kind::not_a_terminal) {
    fail_target_required(fmt::format(
        "not a terminal: pass --region us or --region eu, or --base-url BASE_URL {}", variables));
  }
  return std::string(config::regions[index].hosted_base_url);
}

void wait_for_enter(std::string_view origin) {
  const std::string prompt =
      fmt::format("Press Enter to open {} in your browser...", *base::Url::parse(origin).host);
  core::print_stderr(prompt);
  const std::string line = base::with_context(
      "failed to read from stdin", [&] { return core::read_answer(prompt, answer_limit); });
  if (line.empty()) throw base::Error("authentication cancelled because stdin closed");
}

void show_prompt(const AuthorizationPrompt& prompt, bool interactive) {
  if (prompt.user_code) {
    core::print_stderr_line(fmt::format("Please open {} in your browser and enter this code:\n{}",
                                        prompt.url.to_string(), *prompt.user_code));
    if (interactive && try_open_browser(prompt.url_with_code.value_or(prompt.url))) {
      core::print_notice("Opened Corvane in your browser. Confirm that it shows the same code.");
    }
  } else if (interactive && try_open_browser(prompt.url)) {
    core::print_notice("Opened Corvane in your browser.");
  } else {
    core::print_stderr_line("Open this URL in your browser to authenticate:\n" +
                            prompt.url.to_string());
  }
  core::print_notice("Waiting for you to authenticate with Corvane...");
}

void announce_success() {
  const bool color = terminal::stderr_colour_enabled();
  core::print_notice(fmt::format(
      "{}\n\n{}",
      terminal::paint("Successfully authenticated!",
                      {.bold = true, .color = terminal::Color::green}, color),
      note_box("Your Corvane OAuth credentials are stored in the OS credential store.", color)));
}

} // namespace corvane::auth
