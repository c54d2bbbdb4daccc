#pragma once

// Asking for consent. Every yes/no question of the program goes through `confirm`, so that `--yes`,
// `--no-input` and a missing terminal mean the same everywhere; only the words and codes are the
// caller's.

#include "core/errors.h"

#include <optional>
#include <string>
#include <string_view>

namespace corvane::core {

/// The global `--yes` and `--no-input`.
struct Consent {
  bool yes = false;
  bool no_input = false;
};

/// Why nobody can be asked, worded to follow "because".
struct Obstacles {
  std::string_view no_input = "--no-input forbids confirmation";
  std::string_view no_terminal = "no confirmation terminal is available";
};

/// None when a question can be put: no `--no-input`, and standard input and standard error are
/// terminals. `--no-input` is named first. `input_is_spent` says that standard input has already
/// carried something else, so that it cannot answer either.
std::optional<std::string_view> obstacle_to_asking(const Consent& consent,
                                                   const Obstacles& obstacles = {},
                                                   bool input_is_spent = false);

/// A refusal as one caller words it. Its message may name `{subject}`, and the value that its
/// member of `Refusals` says it is given; since it is formatted only when the refusal happens, the
/// build checks that it names nothing else.
template <Name member, Name... names> using Refusal = NamedFailure<member, "subject", names...>;

/// How a caller's confirmation ends without consent.
struct Refusals {
  /// `{obstacle}`: why nobody can be asked.
  Refusal<"cannot_ask", "obstacle"> cannot_ask;
  /// Any answer but "y" or "yes", in any case and with white space around it, an empty line and the
  /// end of input included.
  Refusal<"declined"> declined;
  /// `{cause}`: the error chain of writing the question or reading the answer, which also fails
  /// for an answer that is not UTF-8.
  Refusal<"failed", "cause"> failed;
  Obstacles obstacles = {};
  /// What is asked about, for the messages that name `{subject}`.
  std::string_view subject = {};
};

struct YesNoQuestion {
  /// Terminal-safe, and without "[y/N]", which `confirm` adds.
  std::string text;
  /// The answer is typed on the line below the question, which suits a question of several lines.
  bool answer_below = false;
  /// Of the answer's line, only this many bytes count.
  size_t answer_limit = 8192;
};

/// Returns when `--yes` was given or somebody could be asked, and fails with `cannot_ask`
/// otherwise, so that a caller can give up before it starts what it would ask about.
void require_consent_possible(const Consent& consent, const Refusals& refusals,
                              bool input_is_spent = false);

/// Returns when `--yes` was given or the answer is yes, and fails with one of `refusals` otherwise.
/// The question goes to standard error and the answer comes from standard input.
void confirm(const Consent& consent, const YesNoQuestion& question, const Refusals& refusals);

/// Fails as a declined answer does.
[[noreturn]] void fail_declined(const Refusals& refusals);

/// Reads from standard input the answer to `question`, which the caller has written: one line of
/// which at most `answer_limit` bytes count. When input ends before a line break, which a terminal
/// does not echo, a line break goes to a terminal on standard error, so that whatever is printed
/// next starts a line of its own. Throws `SystemError`.
std::string read_answer(std::string_view question, size_t answer_limit);

} // namespace corvane::core
