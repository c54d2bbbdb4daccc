#pragma once

// Byte-wise and ASCII operations on text. Whatever needs to know Unicode is in base/unicode.h.

#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::base {

constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_lower(char c) { return c >= 'a' && c <= 'z'; }
constexpr bool is_ascii_upper(char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool is_ascii_letter(char c) { return is_ascii_lower(c) || is_ascii_upper(c); }
constexpr bool is_ascii_alphanumeric(char c) { return is_ascii_letter(c) || is_ascii_digit(c); }
constexpr char ascii_lower(char c) { return is_ascii_upper(c) ? static_cast<char>(c + 32) : c; }

/// The value of a hexadecimal digit of either case, or -1.
constexpr int hex_digit_value(char c) {
  if (is_ascii_digit(c)) return c - '0';
  const char lower = ascii_lower(c);
  return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

std::string ascii_lower(std::string_view text);
std::string ascii_upper(std::string_view text);
bool equals_ignoring_ascii_case(std::string_view left, std::string_view right);

/// True when every byte is printable ASCII other than the space; so also for empty text.
bool is_visible_ascii(std::string_view text);

inline bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}
inline bool contains(std::string_view text, char c) {
  return text.find(c) != std::string_view::npos;
}

/// `text` without the leading and trailing bytes that occur in `bytes`.
std::string_view trim_bytes(std::string_view text, std::string_view bytes);
std::string_view trim_trailing_bytes(std::string_view text, std::string_view bytes);

/// The pieces between separators, empty ones included: always at least one.
std::vector<std::string_view> split(std::string_view text, char separator);

template <class Texts> std::string join(const Texts& texts, std::string_view separator) {
  std::string joined;
  std::string_view next_separator;
  for (const auto& text : texts) {
    joined.append(next_separator).append(text);
    next_separator = separator;
  }
  return joined;
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

/// `text` as one word of a POSIX shell, always in single quotes.
inline std::string shell_quote(std::string_view text) {
  return "'" + replace_all(text, "'", R"('\'')") + "'";
}

/// Counts insertions, deletions, replacements and swaps of neighbours.
size_t edit_distance(std::string_view from, std::string_view to);

/// The number that makes up the whole of `text`, if it fits `Integer`.
template <class Integer>
std::optional<Integer> parse_integer(std::string_view text, int radix = 10) {
  Integer value{};
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value, radix);
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}

} // namespace corvane::base
