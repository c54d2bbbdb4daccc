#pragma once

// UTF-8 text. Nothing here depends on the locale, and invalid bytes never cause a failure.

#include <string>
#include <string_view>
#include <vector>

namespace corvane::base {

constexpr char32_t replacement_character = 0xFFFD;

struct Character {
  char32_t code_point; ///< `replacement_character` when the bytes are not valid
  size_t size;         ///< in bytes; for invalid bytes, the longest prefix of a valid sequence
  bool valid;
};

/// Decodes the start of `text`, which must not be empty.
Character first_character(std::string_view text);

/// Calls `visit(code_point, bytes)` for each character in turn.
template <class Visit> void for_each_character(std::string_view text, Visit&& visit) {
  while (!text.empty()) {
    const Character character = first_character(text);
    visit(character.code_point, text.substr(0, character.size));
    text.remove_prefix(character.size);
  }
}

void append_utf8(std::string& text, char32_t code_point);

/// The length of the longest prefix that is valid UTF-8.
size_t valid_utf8_prefix(std::string_view text);
inline bool is_utf8(std::string_view text) { return valid_utf8_prefix(text) == text.size(); }

/// Throws an `Error` that gives the offset of the first invalid byte.
void require_utf8(std::string_view text);

/// `bytes` with each invalid sequence replaced by U+FFFD.
std::string to_utf8_lossy(std::string bytes);

size_t count_characters(std::string_view text);
std::string_view first_characters(std::string_view text, size_t count);

/// The longest prefix of at most `limit` bytes that ends on a character boundary.
std::string_view truncate_to_bytes(std::string_view text, size_t limit);

bool is_white_space(char32_t code_point);
std::string_view trim(std::string_view text);
/// The words between runs of white space.
std::vector<std::string_view> split_at_white_space(std::string_view text);

std::string to_lower(std::string_view text);

/// The number of terminal columns that `text` fills.
size_t display_width(std::string_view text);

/// The longest prefix of `text` that fills at most `columns` terminal columns.
std::string_view first_columns(std::string_view text, size_t columns);

/// True for the control, invisible and direction-changing characters with which outside text
/// could disguise itself or drive a terminal.
bool is_terminal_unsafe(char32_t code_point);

/// Writes each terminal-unsafe character as `\t`, `\n`, `\r` or `\u{hex}`.
std::string terminal_safe_escape(std::string_view text);

/// `text` in double quotes, with quotes, backslashes and unprintable characters escaped.
std::string quoted(std::string_view text);

} // namespace corvane::base
