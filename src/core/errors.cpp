#include "core/errors.h"

#include "base/sent_secrets.h"
#include "base/unicode.h"
#include "core/command_name.h"

namespace corvane::core {

std::string_view name_of(ErrorCategory category) {
  switch (category) {
  case ErrorCategory::usage: return "usage";
  case ErrorCategory::authentication: return "authentication";
  case ErrorCategory::permission: return "permission";
  case ErrorCategory::capability: return "capability";
  case ErrorCategory::transport: return "transport";
  case ErrorCategory::server: return "server";
  case ErrorCategory::partial: return "partial";
  case ErrorCategory::declined: return "declined";
  case ErrorCategory::interrupt: return "interrupt";
  case ErrorCategory::application: break;
  }
  return "application";
}

TerminalSafeText terminal_safe(std::string_view text) {
  constexpr size_t limit = 65536;
  const std::string escaped = base::terminal_safe_escape(base::hide_sent_secrets(text));
  return {std::string(base::truncate_to_bytes(escaped, limit)), escaped.size() > limit};
}

MachineError::MachineError(ErrorCategory category, std::string_view code, std::string_view message,
                           json::Value details)
    : category(category), code(code), message(terminal_safe(message).text),
      details(std::move(details)) {}

MachineError MachineError::prefix_message(std::string_view prefix) const {
  return {category, code, fmt::format("{}: {}", prefix, message), details};
}

void fail(ErrorCategory category, std::string_view code, std::string_view message) {
  throw CommandFailure({category, code, rewrite_command_name_in_text(message)});
}

MachineError machine_error_from_chain(ErrorCategory category, std::string_view code,
                                      const base::Error& error) {
  if (const auto* failure = dynamic_cast<const CommandFailure*>(&error)) return failure->machine;
  return {category, code, rewrite_command_name_in_text(error.chain())};
}

} // namespace corvane::core
