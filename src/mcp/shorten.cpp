#include "mcp/shorten.h"

#include "base/text.h"
#include "base/unicode.h"
#include "core/errors.h"

namespace corvane::mcp {

std::string shorten_at_word(std::string_view text, size_t limit) {
  if (limit == 0) return "";
  if (base::count_characters(text) <= limit) return std::string(text);

  std::string kept;
  size_t length = 0;
  for (const std::string_view word : base::split_at_white_space(text)) {
    length += base::count_characters(word) + (kept.empty() ? 0 : 1);
    if (length >= limit) {
      if (kept.empty()) kept = base::first_characters(word, limit - 1);
      break;
    }
    kept.append(kept.empty() ? "" : " ").append(word);
  }
  return kept + "…";
}

std::string shorten_to_width(std::string_view text, size_t limit) {
  return shorten_at_word(
      core::terminal_safe(base::join(base::split_at_white_space(text), " ")).text, limit);
}

std::string tool_display_name(std::string_view name) {
  const std::string shortened = shorten_to_width(name, 80);
  return shortened.empty() ? "Unnamed tool" : shortened;
}

} // namespace corvane::mcp
