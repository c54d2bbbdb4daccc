#include "core/one_time_secret.h"

#include "base/text.h"
#include "core/output.h"

namespace corvane::core {

namespace {

std::string with_advice(const SecretKind& kind, std::string_view outcome) {
  return fmt::format(
      "{0} creation {1}; inspect and revoke the unused {0} in Corvane before retrying", kind.label,
      outcome);
}

[[noreturn]] void fail_after_creation(const SecretKind& kind, Classification classification,
                                      std::string_view fault) {
  fail(classification, with_advice(kind, fmt::format("succeeded, but {}", fault)));
}

} // namespace

void check_one_time_secret_value(const SecretKind& kind, std::string_view value) {
  if (!value.empty() && base::is_visible_ascii(value)) return;
  fail_after_creation(kind, kind.created_invalid, "the server returned an unsafe token value");
}

void write_one_time_secret(const SecretKind& kind, std::string_view value) {
  check_one_time_secret_value(kind, value);
  try {
    write_stdout_line(std::string(value));
  } catch (const base::SystemError& error) {
    fail_after_creation(kind, kind.created_output_failed,
                        "its one-time value could not be written to stdout: " + error.chain());
  }
}

void throw_unconfirmed_change_error(std::string_view warning, const base::Error& error) {
  const auto* failure = dynamic_cast<const CommandFailure*>(&error);
  if (failure == nullptr) throw base::Error("{}: {}", warning, error.chain());

  const MachineError& machine = failure->machine;
  const bool uncertain =
      machine.category() == ErrorCategory::transport || machine.category() == ErrorCategory::server;
  throw CommandFailure(uncertain ? machine.prefix_message(warning) : machine);
}

void throw_uncertain_creation_error(const SecretKind& kind, const base::Error& error) {
  throw_unconfirmed_change_error(
      with_advice(kind, "may have succeeded, but the response was not confirmed"), error);
}

void create_and_write_secret(const SecretKind& kind, const std::function<std::string()>& create) {
  std::string secret;
  try {
    secret = create();
  } catch (const base::Error& error) {
    throw_uncertain_creation_error(kind, error);
  }
  write_one_time_secret(kind, secret);
}

} // namespace corvane::core
