#include "project/ignore_rules.h"

#include "base/text.h"

namespace corvane::project {

namespace {

constexpr std::string_view legacy_ignore_block =
    "# Created by `corvane init`: this file contains a project write token.\n"
    "/corvane_credentials.json\n";

} // namespace

std::string merge_project_gitignore(std::string_view existing) {
  if (existing.ends_with(legacy_ignore_block)) existing.remove_suffix(legacy_ignore_block.size());
  std::string merged(existing);
  if (!merged.empty() && !merged.ends_with('\n')) merged += '\n';
  return merged.append(generated_ignore_block);
}

std::optional<std::string> text_before_generated_rules(std::string_view text) {
  for (const std::string_view block : {generated_ignore_block, legacy_ignore_block}) {
    if (text.ends_with(block)) return std::string(text.substr(0, text.size() - block.size()));
  }
  return std::nullopt;
}

bool ignores_credentials(std::string_view text) {
  std::string_view last_rule;
  for (std::string_view line : base::split(text, '\n')) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!line.empty() && !line.starts_with('#')) last_rule = line;
  }
  return last_rule == "/corvane_credentials.json";
}

} // namespace corvane::project
