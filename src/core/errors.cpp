#include "core/errors.h"

#include "core/safe_text.h"

#include "base/sent_secrets.h"
#include "base/unicode.h"
#include "core/command_name.h"

#include <algorithm>

namespace corvane::core {

std::string_view name_of(ErrorCategory category) {
  const auto found = std::ranges::find(error_categories, category, &CategoryDescription::category);
  return found == error_categories.end() ? "application" : found->name;
}

TerminalSafeText terminal_safe(std::string_view text) {
  constexpr size_t limit = 65536;
  const std::string escaped = base::terminal_safe_escape(base::hide_sent_secrets(text));
  return {std::string(base::truncate_to_bytes(escaped, limit)), escaped.size() > limit};
}

SafeText safe_text(std::string_view text) { return SafeText(terminal_safe(text).text); }

MachineError::MachineError(Classification classification, std::string_view message,
                           json::Value details)
    : message(terminal_safe(message).text), details(std::move(details)),
      classification_(classification) {}

MachineError MachineError::prefix_message(std::string_view prefix) const {
  MachineError prefixed = *this;
  prefixed.message = terminal_safe(fmt::format("{}: {}", prefix, message)).text;
  return prefixed;
}

void fail(Classification classification, std::string_view message) {
  throw CommandFailure({classification, rewrite_command_name_in_text(message)});
}

MachineError machine_error_from_chain(Classification classification, const base::Error& error) {
  if (const auto* failure = dynamic_cast<const CommandFailure*>(&error)) return failure->machine;
  return {classification, rewrite_command_name_in_text(error.chain())};
}

} // namespace corvane::core
