#include "core/confirmation.h"

#include "base/descriptor.h"
#include "base/error.h"
#include "base/text.h"
#include "base/unicode.h"
#include "terminal/style.h"

#include <unistd.h>

#include <cerrno>

namespace corvane::core {

std::optional<std::string_view> obstacle_to_asking(const Consent& consent) {
  if (consent.no_input) return "--no-input forbids confirmation";
  if (terminal::stdin_is_terminal() && terminal::stderr_is_terminal()) return std::nullopt;
  return "no confirmation terminal is available";
}

bool ask_yes_no(std::string_view question, size_t answer_limit) {
  base::write_all(STDERR_FILENO, question);
  const std::string line = base::read_line(STDIN_FILENO, answer_limit);
  if (!base::is_utf8(line)) throw base::SystemError(EILSEQ);
  const std::string answer = base::ascii_lower(base::trim(line));
  return answer == "y" || answer == "yes";
}

} // namespace corvane::core
