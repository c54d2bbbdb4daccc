#include "commands/doctor/doctor.h"
#include "setup/doctor.h"

namespace corvane::commands {

namespace {

std::string describe(const setup::CredentialStoreReport& report) {
  const setup::CredentialDiagnostic& store = report.diagnostic;
  if (!store.failure_kind) return "OS credential store: available";
  std::string text = fmt::format("OS credential store: unavailable\nFailure kind: {}\n",
                                 json::name_of(*store.failure_kind));
  if (report.cause) text += fmt::format("Cause: {}\n", *report.cause);
  return text + fmt::format("Recovery: {}", store.remediation.value_or(""));
}

int probe_store(const Context& context) {
  const setup::CredentialStoreReport report = setup::credential_store_report();
  const setup::CredentialDiagnostic& store = report.diagnostic;
  print_diagnostic(context, store, describe(report));
  return store.failure_kind ? static_cast<int>(ErrorCategory::application) : 0;
}

} // namespace

args::Command doctor_credentials_command() {
  return {
      .name = "credentials",
      .about = "Check that the OS credential store can be used",
      .long_after_help =
          R"(This writes, reads and removes an entry of its own, and exits 1 when it cannot. Its output holds no secret.

Examples:
  corvane doctor credentials
  corvane --output json doctor credentials)",
      .run = action(probe_store),
  };
}

} // namespace corvane::commands
