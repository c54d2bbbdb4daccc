#include "commands/doctor/doctor.h"

#include "commands/data_dir.h"

namespace corvane::commands {

void print_diagnostic(const Context& context, json::Ref diagnostic, std::string text) {
  try {
    core::print_result(context.presentation, diagnostic, std::move(text));
  } catch (const base::Error& error) {
    core::fail({ErrorCategory::application, "doctor_output_invalid"}, error.message());
  }
}

args::Command doctor_command() {
  const args::Command status = doctor_status_command();
  args::Command doctor{
      .name = "doctor",
      .about = "Check this machine's and this directory's set-up, and repair it",
      .long_after_help = R"(Without a subcommand, this is `corvane doctor status`.

Examples:
  corvane doctor
  corvane doctor status --deep
  corvane doctor repair --dry-run)",
      .arguments = status.arguments,
      .subcommands = args::commands(status, doctor_credentials_command(), doctor_repair_command()),
      .run = status.run,
  };
  doctor.arguments.push_back(data_dir_option);
  return doctor;
}

} // namespace corvane::commands
