#include "commands/data_dir.h"
#include "commands/doctor/doctor.h"
#include "setup/doctor.h"
#include "terminal/style.h"

namespace corvane::commands {

namespace {

using setup::CheckStatus;
using setup::OverallStatus;

constexpr args::Argument deep_flag{
    .name = "--deep",
    .help = "Also try the OS credential store, the hosted MCP server and the Gateway key",
};

std::string mark_of(CheckStatus status, bool color) {
  const auto mark = [&](std::string_view text, terminal::Style style) {
    return terminal::paint(fmt::format("{:14}", text), style, color);
  };
  switch (status) {
  case CheckStatus::ok: return mark("ok", {.color = terminal::Color::green});
  case CheckStatus::skipped: return mark("skipped", terminal::dim);
  case CheckStatus::attention: return mark("attention", {.color = terminal::Color::red});
  case CheckStatus::not_configured: break;
  }
  return mark("not configured", {.color = terminal::Color::yellow});
}

std::string describe(const setup::StatusDiagnostic& diagnostic, bool color) {
  std::string text;
  for (const setup::DiagnosticCheck& check : diagnostic.checks) {
    text += fmt::format("{}  {}: {}\n", mark_of(check.status, color),
                        terminal::paint(check.name, terminal::bold, color), check.detail);
    if (check.remediation) text += fmt::format("{:16}→ {}\n", "", *check.remediation);
  }
  const bool needs_setup = diagnostic.status == OverallStatus::setup_needed;
  return fmt::format("{}\nStatus: {}", text,
                     needs_setup ? "setup needed" : json::name_of(diagnostic.status));
}

void show_status(const Context& context) {
  const setup::StatusDiagnostic diagnostic = setup::diagnose_status({
      .target = context.target,
      .data_dir = context.arguments.text(data_dir_option),
      .deep = context.arguments.has(deep_flag),
  });
  print_diagnostic(context, diagnostic, describe(diagnostic, context.presentation.color));
}

} // namespace

args::Command doctor_status_command() {
  return {
      .name = "status",
      .about = "Report what is set up, and what to do about the rest",
      .long_after_help =
          R"(This changes nothing and shows no secret. It exits 0 whatever it finds; a script reads `status` in the JSON output, which is `healthy`, `attention` or `setup_needed`.

Examples:
  corvane doctor status
  corvane --output json doctor status --deep)",
      .arguments = {deep_flag},
      .run = action(show_status),
  };
}

} // namespace corvane::commands
