#pragma once

#include "base/error.h"
#include "core/error_codes.h"
#include "json/value.h"

#include <initializer_list>
#include <string>
#include <string_view>

namespace corvane::core {

std::string_view name_of(ErrorCategory category);

struct TerminalSafeText {
  std::string text;
  bool truncated = false;
};

/// Hides every credential that this process has sent, escapes what could drive a terminal, and
/// cuts the result to 65,536 bytes.
TerminalSafeText terminal_safe(std::string_view text);

/// A failure as the user sees it. Its category and code are the pair that the construction
/// checked against the table, so they are read here and never set.
class MachineError {
public:
  /// The message is made terminal-safe.
  MachineError(Classification classification, std::string_view message,
               json::Value details = nullptr);

  /// The same failure, with the message "prefix: message".
  MachineError prefix_message(std::string_view prefix) const;

  ErrorCategory category() const { return classification_.category(); }
  ErrorCode code() const { return classification_.code(); }

  std::string message;
  json::Value details; ///< null when there are none

private:
  Classification classification_;
};

/// Carries a `MachineError` up to the one place that prints it. Context added on the way is not
/// shown.
class CommandFailure : public base::Error {
public:
  explicit CommandFailure(MachineError error) : Error(error.message), machine(std::move(error)) {}

  MachineError machine;
};

/// Throws a `CommandFailure` whose message names the command as the user knows it.
[[noreturn]] void fail(Classification classification, std::string_view message);

template <class First, class... Rest>
[[noreturn]] void fail(Classification classification, fmt::format_string<First, Rest...> format,
                       First&& first, Rest&&... rest) {
  fail(classification,
       fmt::format(format, std::forward<First>(first), std::forward<Rest>(rest)...));
}

/// A failure as one caller words it, where several callers share a routine that can fail. The
/// routine says what its message is formatted with.
struct Failure {
  consteval Failure(ErrorCategory category, ErrorCode code, std::string_view message)
      : classification(category, code), message(message) {}

  Classification classification;
  std::string_view message;
};

/// Formats the message with `values` in their order; it may use fewer of them, and without values
/// it is taken as it stands.
template <class... Values> [[noreturn]] void fail(const Failure& failure, const Values&... values) {
  if constexpr (sizeof...(Values) == 0) {
    fail(failure.classification, failure.message);
  } else {
    fail(failure.classification, fmt::format(fmt::runtime(failure.message), values...));
  }
}

/// True when each `{name}` in `message`, with or without a format after a colon (`{name:>8}`), is
/// one of `names`; `{{` and `}}` are the braces themselves. A routine that formats a caller's
/// message with named values holds it to them with this as it is compiled.
consteval bool names_only(std::string_view message, std::initializer_list<std::string_view> names) {
  for (size_t at = 0; at < message.size(); ++at) {
    if (message.substr(at, 2) == "{{" || message.substr(at, 2) == "}}") {
      ++at;
    } else if (message[at] == '}') {
      return false;
    } else if (message[at] == '{') {
      const size_t close = message.find('}', at);
      if (close == std::string_view::npos) return false;
      const std::string_view field = message.substr(at + 1, close - at - 1);
      const std::string_view name = field.substr(0, field.find(':'));
      bool listed = false;
      for (const std::string_view allowed : names) listed = listed || name == allowed;
      if (!listed) return false;
      at = close;
    }
  }
  return true;
}

/// The record that `error` carries, if it is a `CommandFailure`; else a new one with its whole
/// chain.
MachineError machine_error_from_chain(Classification classification, const base::Error& error);

/// Runs `action`; an `Error` from it that has no code yet gets this one.
template <class Action> decltype(auto) with_code(Classification classification, Action&& action) {
  try {
    return std::forward<Action>(action)();
  } catch (const base::Error& error) {
    throw CommandFailure(machine_error_from_chain(classification, error));
  }
}

/// The same, but the message is the error's outermost one alone.
template <class Action>
decltype(auto) with_outer_message(Classification classification, Action&& action) {
  try {
    return std::forward<Action>(action)();
  } catch (const CommandFailure&) {
    throw;
  } catch (const base::Error& error) {
    fail(classification, error.message());
  }
}

} // namespace corvane::core
