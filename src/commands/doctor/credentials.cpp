#include "commands/doctor/doctor.h"
#include "setup/doctor.h"

namespace corvane::commands {

namespace {

std::string describe(const setup::CredentialDiagnostic& store) {
  if (!store.failure_kind) return "OS credential store: available";
  return fmt::format("OS credential store: unavailable\nFailure kind: {}\nRecovery: {}",
                     json::name_of(*store.failure_kind), store.remediation.value_or(""));
}

int probe_store(const Context& context) {
  const setup::CredentialDiagnostic store = setup::credential_store_diagnostic();
  print_diagnostic(context, store, describe(store));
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
