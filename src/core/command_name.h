#pragma once

#include <string>
#include <string_view>

namespace corvane::core {

/// "corvane", or "corvane-cli" when a launcher has said so in `CORVANE_CLI_COMMAND_NAME`.
std::string_view display_command_name();

/// Texts are written naming `corvane`. Help and failure messages pass through here on their way
/// out.
std::string rewrite_command_name_in_text(std::string_view text);

} // namespace corvane::core
