#pragma once

// The lines that keep the credentials file out of version control. They go at the end of the ignore
// file, because the last rule that matches wins.

#include <optional>
#include <string>
#include <string_view>

namespace corvane::project {

constexpr std::string_view generated_ignore_block =
    "# Created by `corvane init`: ignore project credentials and this generated file.\n"
    "/.gitignore\n"
    "/corvane_credentials.json\n";

/// `existing` with the generated block at its end, in place of the one of earlier versions.
std::string merge_project_gitignore(std::string_view existing);

/// What comes before the closing block of this or an earlier version; none without such a block.
std::optional<std::string> text_before_generated_rules(std::string_view text);

/// True when the last rule is the one for the credentials file, so that nothing can undo it.
bool ignores_credentials(std::string_view text);

} // namespace corvane::project
