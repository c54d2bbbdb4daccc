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

std::optional<std::string_view> obstacle_to_asking(const Consent& consent) {
  if (consent.no_input) return "--no-input forbids confirmation";
  if (terminal::stdin_is_terminal() && terminal::stderr_is_terminal()) return std::nullopt;
  return "no confirmation terminal is available";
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

bool ask_yes_no(std::string_view question, size_t answer_limit) {
  base::write_all(STDERR_FILENO, question);
  const std::string line = read_answer(question, answer_limit);
  if (!base::is_utf8(line)) throw base::SystemError(EILSEQ);
  const std::string answer = base::ascii_lower(base::trim(line));
  return answer == "y" || answer == "yes";
}

} // namespace corvane::core
