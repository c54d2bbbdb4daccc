#pragma once

#include "base/error.h"
#include "core/error_codes.h"
#include "json/value.h"

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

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

/// A name as a template argument, so that the compiler shows it in an error.
template <size_t size> struct Name {
  consteval Name(const char (&given)[size]) {
    for (size_t at = 0; at < size; ++at) text[at] = given[at];
  }
  constexpr std::string_view view() const { return {text, size - 1}; }

  char text[size];
};

/// What is wrong with a message's placeholders, and which one it is, counted from 1; a brace counts
/// as the placeholder that it would open or close.
struct PlaceholderFault {
  enum class Kind : uint8_t { none, not_given, lone_brace, numbering_mixed };

  Kind kind = Kind::none;
  size_t placeholder = 0;
};

/// Whether the placeholder named `id` (empty for the next value in order) names a value given.
consteval PlaceholderFault::Kind check_placeholder_id(std::string_view id, size_t count,
                                                      std::initializer_list<std::string_view> names,
                                                      size_t& automatic, bool& numbered) {
  using Kind = PlaceholderFault::Kind;
  if (!id.empty() && id.find_first_not_of("0123456789") != std::string_view::npos) {
    for (const std::string_view name : names) {
      if (id == name) return Kind::none;
    }
    return Kind::not_given;
  }
  size_t index = 0;
  if (id.empty()) {
    index = automatic++;
  } else {
    numbered = true;
    for (const char digit : id) index = index * 10 + static_cast<size_t>(digit - '0');
  }
  if (automatic != 0 && numbered) return Kind::numbering_mixed;
  return index >= count ? Kind::not_given : Kind::none;
}

/// Reads `message` as the formatter does: `{{` and `}}` are the braces themselves, and a
/// placeholder is `{}`, `{0}` or `{name}`, with or without a format after a colon (`{name:>8}`). It
/// may name only the `count` values given in their order, by position, or the values given by
/// `names`.
consteval PlaceholderFault find_placeholder_fault(std::string_view message, size_t count,
                                                  std::initializer_list<std::string_view> names) {
  using Kind = PlaceholderFault::Kind;
  size_t placeholder = 0;
  size_t automatic = 0;
  bool numbered = false;
  for (size_t at = 0; at < message.size(); ++at) {
    if (message.substr(at, 2) == "{{" || message.substr(at, 2) == "}}") {
      ++at;
      continue;
    }
    if (message[at] == '}') return {Kind::lone_brace, placeholder + 1};
    if (message[at] != '{') continue;
    ++placeholder;
    const size_t close = message.find_first_of("{}", at + 1);
    if (close == std::string_view::npos || message[close] == '{')
      return {Kind::lone_brace, placeholder};
    const std::string_view field = message.substr(at + 1, close - at - 1);
    at = close;
    const Kind kind =
        check_placeholder_id(field.substr(0, field.find(':')), count, names, automatic, numbered);
    if (kind != Kind::none) return {kind, placeholder};
  }
  return {};
}

// Never defined: a message that a check refuses calls one of these as it is compiled, and the
// compiler's error shows the declaration, with the member, the placeholder (counted from 1) and
// what the message is formatted with (`Values<count>` in their order, or `Names<...>`).

/// Name one of the values given, or declare one more of them where the routine gives it.
template <Name member, size_t placeholder, class given>
void this_placeholder_names_a_value_that_is_not_given();
/// Write a brace of the text itself as `{{` or `}}`, and close a placeholder with `}`.
template <Name member, size_t placeholder> void this_brace_must_be_doubled_or_closed();
/// Number every placeholder (`{0}`), or none (`{}`).
template <Name member, size_t placeholder> void this_placeholder_mixes_numbered_and_automatic();

template <size_t count> struct Values {};
template <Name... names> struct Names {};

template <Name member, class given, size_t placeholder>
constexpr void refuse_placeholder(PlaceholderFault fault) {
  using Kind = PlaceholderFault::Kind;
  if (fault.kind == Kind::not_given)
    this_placeholder_names_a_value_that_is_not_given<member, placeholder, given>();
  if (fault.kind == Kind::lone_brace) this_brace_must_be_doubled_or_closed<member, placeholder>();
  if (fault.kind == Kind::numbering_mixed)
    this_placeholder_mixes_numbered_and_automatic<member, placeholder>();
}

// A placeholder past the last that is told apart is reported as placeholder 0.
template <Name member, class given, size_t... placeholders>
constexpr void refuse(PlaceholderFault fault, std::index_sequence<placeholders...>) {
  const bool told = ((fault.placeholder == placeholders + 1 &&
                      (refuse_placeholder<member, given, placeholders + 1>(fault), true)) ||
                     ...);
  if (!told) refuse_placeholder<member, given, 0>(fault);
}

/// Holds a message to what it is formatted with, as it is compiled.
template <Name member, class given>
consteval void check_placeholders(std::string_view message, size_t count,
                                  std::initializer_list<std::string_view> names) {
  const PlaceholderFault fault = find_placeholder_fault(message, count, names);
  if (fault.kind != PlaceholderFault::Kind::none)
    refuse<member, given>(fault, std::make_index_sequence<16>{});
}

/// A failure as one caller words it, where several callers share a routine that can fail. What its
/// message is formatted with is checked as it is compiled, by `Failure` or `NamedFailure`; a
/// routine that takes either may take this.
struct FailureText {
  Classification classification;
  std::string_view message;

protected:
  consteval FailureText(ErrorCategory category, ErrorCode code, std::string_view message)
      : classification(category, code), message(message) {}
};

/// Formatted with `count` values in their order, which it may name as `{}` or as `{0}`, and may
/// leave unused; with none, its braces are still written `{{` and `}}`. `member` names it in the
/// compiler's error where it is a member of a table of failures.
template <size_t count = 0, Name member = ""> struct Failure : FailureText {
  consteval Failure(ErrorCategory category, ErrorCode code, std::string_view message)
      : FailureText(category, code, message) {
    check_placeholders<member, Values<count>>(message, count, {});
  }

  /// A message formatted with fewer values serves where more are given.
  template <size_t fewer, Name other>
    requires(fewer <= count)
  constexpr Failure(const Failure<fewer, other>& failure) : FailureText(failure) {}
};

/// Formatted with values by name (`fmt::arg`), of which it may name only `names`.
template <Name member, Name... names> struct NamedFailure : FailureText {
  consteval NamedFailure(ErrorCategory category, ErrorCode code, std::string_view message)
      : FailureText(category, code, message) {
    check_placeholders<member, Names<names...>>(message, 0, {names.view()...});
  }
};

template <size_t count, Name member, class... Values>
[[noreturn]] void fail(const Failure<count, member>& failure, const Values&... values) {
  static_assert(sizeof...(Values) == count, "give as many values as the failure's type declares");
  fail(failure.classification, fmt::format(fmt::runtime(failure.message), values...));
}

/// Formats the message with `values`, which are `fmt::arg`s.
template <class... Named>
[[noreturn]] void fail(const FailureText& failure, const Named&... values) {
  fail(failure.classification, fmt::format(fmt::runtime(failure.message), values...));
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
