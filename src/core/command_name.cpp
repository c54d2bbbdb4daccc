#include "core/command_name.h"

#include "base/environment.h"
#include "base/text.h"

namespace corvane::core {

std::string_view display_command_name() {
  const bool renamed = base::environment_variable("CORVANE_CLI_COMMAND_NAME") == "corvane-cli";
  return renamed ? "corvane-cli" : "corvane";
}

std::string rewrite_command_name_in_text(std::string_view text) {
  std::string rewritten(text);
  const std::string_view name = display_command_name();
  if (name == "corvane") return rewritten;
  for (const auto* mention : {"Usage: corvane ", "  corvane ", "`corvane ", "`corvane`"}) {
    rewritten = base::replace_all(rewritten, mention, base::replace_all(mention, "corvane", name));
  }
  return rewritten;
}

} // namespace corvane::core
