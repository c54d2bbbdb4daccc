#pragma once

#include <optional>
#include <string_view>

namespace corvane::core {

/// The global `--yes` and `--no-input`.
struct Consent {
  bool yes = false;
  bool no_input = false;
};

/// Why nobody can be asked, worded to follow "because"; none when a question can be put.
std::optional<std::string_view> obstacle_to_asking(const Consent& consent);

/// Writes `question` on standard error as it stands, and reads one line of which at most
/// `answer_limit` bytes count. True for "y" or "yes" in any case. Throws `SystemError`, also for an
/// answer that is not UTF-8.
bool ask_yes_no(std::string_view question, size_t answer_limit = 8192);

} // namespace corvane::core
