#pragma once

// Server texts on one terminal line. Lengths count characters.

#include <string>
#include <string_view>

namespace corvane::mcp {

/// At most `limit` characters: whole words, and "…" when something is left out.
std::string shorten_at_word(std::string_view text, size_t limit);

/// The same, after folding white space and making the text terminal-safe.
std::string shorten_to_width(std::string_view text, size_t limit);

std::string tool_display_name(std::string_view name);

} // namespace corvane::mcp
