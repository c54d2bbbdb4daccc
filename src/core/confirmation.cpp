#include "core/confirmation.h"

#include "base/descriptor.h"
#include "base/error.h"
#include "base/text.h"
#include "base/unicode.h"
#include "core/output.h"
#include "terminal/style.h"

#include <unistd.h>

#include <cerrno>

namespace corvane::core {

namespace {

std::string prompt(const YesNoQuestion& question) {
  return question.text + (question.answer_below ? " [y/N]\n" : " [y/N] ");
}

bool ask_yes_no(std::string_view question, size_t answer_limit) {
  base::write_all(STDERR_FILENO, question);
  const std::string line = read_answer(question, answer_limit);
  if (!base::is_utf8(line)) throw base::SystemError(EILSEQ);
  const std::string answer = base::ascii_lower(base::trim(line));
  return answer == "y" || answer == "yes";
}

} // namespace

std::optional<std::string_view>
obstacle_to_asking(const Consent& consent, const Obstacles& obstacles, bool input_is_spent) {
  if (consent.no_input) return obstacles.no_input;
  if (!input_is_spent && terminal::stdin_is_terminal() && terminal::stderr_is_terminal()) {
    return std::nullopt;
  }
  return obstacles.no_terminal;
}

void require_consent_possible(const Consent& consent, const Refusals& refusals,
                              bool input_is_spent) {
  if (consent.yes) return;
  const auto obstacle = obstacle_to_asking(consent, refusals.obstacles, input_is_spent);
  if (obstacle)
    fail(refusals.cannot_ask, fmt::arg("obstacle", *obstacle),
         fmt::arg("subject", refusals.subject));
}

void fail_declined(const Refusals& refusals) {
  fail(refusals.declined, fmt::arg("subject", refusals.subject));
}

void confirm(const Consent& consent, const YesNoQuestion& question, const Refusals& refusals) {
  require_consent_possible(consent, refusals);
  if (consent.yes) return;
  bool agreed = false;
  try {
    agreed = ask_yes_no(prompt(question), question.answer_limit);
  } catch (const base::Error& error) {
    fail(refusals.failed, fmt::arg("cause", error.chain()), fmt::arg("subject", refusals.subject));
  }
  if (!agreed) fail_declined(refusals);
}

std::string read_answer(std::string_view question, size_t answer_limit) {
  std::string line = base::read_line(STDIN_FILENO, answer_limit);
  const bool ended_early = line.size() < answer_limit && !line.ends_with('\n');
  const bool cursor_at_line_start = line.empty() && question.ends_with('\n');
  if (ended_early && !cursor_at_line_start && terminal::stderr_is_terminal()) {
    print_notice("");
  }
  return line;
}

} // namespace corvane::core
