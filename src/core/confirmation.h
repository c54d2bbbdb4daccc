#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane::core {

/// The global `--yes` and `--no-input`.
struct Consent {
  bool yes = false;
  bool no_input = false;
};

/// Why nobody can be asked, worded to follow "because"; none when a question can be put.
std::optional<std::string_view> obstacle_to_asking(const Consent& consent);

/// Reads from standard input the answer to `question`, which the caller has written: one line of
/// which at most `answer_limit` bytes count. When input ends before a line break, which a terminal
/// does not echo, a line break goes to a terminal on standard error, so that whatever is printed
/// next starts a line of its own. Throws `SystemError`.
std::string read_answer(std::string_view question, size_t answer_limit);

/// Writes `question` on standard error as it stands, and reads the answer with `read_answer`. True
/// for "y" or "yes" in any case. Throws `SystemError`, also for an answer that is not UTF-8.
bool ask_yes_no(std::string_view question, size_t answer_limit = 8192);

} // namespace corvane::core
