#include "base/unicode.h"

#include "base/error.h"

#include <utf8proc.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace corvane::base {

namespace {

bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

utf8proc_category_t category_of(char32_t code_point) {
  return utf8proc_category(static_cast<utf8proc_int32_t>(code_point));
}

bool is_cased(char32_t code_point) {
  const auto category = category_of(code_point);
  return category == UTF8PROC_CATEGORY_LU || category == UTF8PROC_CATEGORY_LL ||
         category == UTF8PROC_CATEGORY_LT;
}

bool is_printable(char32_t code_point) {
  switch (category_of(code_point)) {
  case UTF8PROC_CATEGORY_CC:
  case UTF8PROC_CATEGORY_CF:
  case UTF8PROC_CATEGORY_CN:
  case UTF8PROC_CATEGORY_CO:
  case UTF8PROC_CATEGORY_ZL:
  case UTF8PROC_CATEGORY_ZP: return false;
  case UTF8PROC_CATEGORY_ZS: return code_point == ' ';
  default: return true;
  }
}

void append_escape(std::string& text, char32_t code_point) {
  switch (code_point) {
  case '\t': text += "\\t"; break;
  case '\n': text += "\\n"; break;
  case '\r': text += "\\r"; break;
  default: text += fmt::format("\\u{{{:x}}}", static_cast<uint32_t>(code_point));
  }
}

size_t ascii_prefix(std::string_view text) {
  size_t size = 0;
  for (uint64_t word = 0; size + sizeof word <= text.size(); size += sizeof word) {
    std::memcpy(&word, text.data() + size, sizeof word);
    if ((word & 0x8080808080808080) != 0) break;
  }
  while (size < text.size() && static_cast<unsigned char>(text[size]) < 0x80) ++size;
  return size;
}

size_t columns_of(char32_t code_point) {
  const bool plain = code_point >= ' ' && code_point <= '~';
  return plain ? 1
               : static_cast<size_t>(utf8proc_charwidth(static_cast<utf8proc_int32_t>(code_point)));
}

} // namespace

Character first_character(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return {lead, 1, true};
  if (lead < 0xC2 || lead > 0xF4) return {replacement_character, 1, false};

  // The second byte's range is what rules out overlong forms, surrogates and values past U+10FFFF.
  unsigned lowest = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
  unsigned highest = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
  const size_t size = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  char32_t code_point = lead & (0x7FU >> size);
  for (size_t i = 1; i < size; ++i) {
    const unsigned byte = i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
    if (byte < lowest || byte > highest) return {replacement_character, i, false};
    code_point = code_point << 6 | (byte & 0x3F);
    lowest = 0x80;
    highest = 0xBF;
  }
  return {code_point, size, true};
}

void append_utf8(std::string& text, char32_t code_point) {
  std::array<utf8proc_uint8_t, 4> bytes{};
  const auto size = utf8proc_encode_char(static_cast<utf8proc_int32_t>(code_point), bytes.data());
  text.append(reinterpret_cast<const char*>(bytes.data()), static_cast<size_t>(size));
}

size_t valid_utf8_prefix(std::string_view text) {
  size_t size = 0;
  while ((size += ascii_prefix(text.substr(size))) < text.size()) {
    const Character character = first_character(text.substr(size));
    if (!character.valid) break;
    size += character.size;
  }
  return size;
}

void require_utf8(std::string_view text) {
  const size_t valid = valid_utf8_prefix(text);
  if (valid < text.size()) throw Error("invalid UTF-8 sequence at byte {}", valid);
}

std::string to_utf8_lossy(std::string bytes) {
  if (is_utf8(bytes)) return bytes;
  std::string text;
  for_each_character(bytes, [&](char32_t c, std::string_view) { append_utf8(text, c); });
  return text;
}

size_t count_characters(std::string_view text) {
  size_t count = 0;
  for_each_character(text, [&](char32_t, std::string_view) { ++count; });
  return count;
}

std::string_view first_characters(std::string_view text, size_t count) {
  size_t size = 0;
  for (; count > 0 && size < text.size(); --count) size += first_character(text.substr(size)).size;
  return text.substr(0, size);
}

std::string_view truncate_to_bytes(std::string_view text, size_t limit) {
  if (text.size() <= limit) return text;
  while (limit > 0 && is_continuation(text[limit])) --limit;
  return text.substr(0, limit);
}

bool is_white_space(char32_t code_point) {
  if (code_point < 0x80) return code_point == ' ' || (code_point >= '\t' && code_point <= '\r');
  const auto category = category_of(code_point);
  return code_point == 0x85 || category == UTF8PROC_CATEGORY_ZS ||
         category == UTF8PROC_CATEGORY_ZL || category == UTF8PROC_CATEGORY_ZP;
}

std::string_view trim(std::string_view text) {
  const char* begin = nullptr;
  const char* end = nullptr;
  for_each_character(text, [&](char32_t code_point, std::string_view bytes) {
    if (is_white_space(code_point)) return;
    if (begin == nullptr) begin = bytes.data();
    end = bytes.data() + bytes.size();
  });
  return {begin, end};
}

std::vector<std::string_view> split_at_white_space(std::string_view text) {
  std::vector<std::string_view> words;
  for_each_character(text, [&](char32_t code_point, std::string_view bytes) {
    if (is_white_space(code_point)) return;
    if (words.empty() || words.back().end() != bytes.begin()) return words.push_back(bytes);
    words.back() = {words.back().begin(), bytes.end()};
  });
  return words;
}

std::string to_lower(std::string_view text) {
  constexpr char32_t capital_sigma = U'Σ';
  constexpr char32_t capital_dotted_i = U'İ';
  std::string lower;
  bool after_cased = false;
  for_each_character(text, [&](char32_t code_point, std::string_view bytes) {
    text.remove_prefix(bytes.size());
    if (code_point == capital_sigma && after_cased &&
        (text.empty() || !is_cased(first_character(text).code_point))) {
      lower += "ς";
    } else if (code_point == capital_dotted_i) {
      lower += "i\u0307";
    } else {
      const auto mapped = utf8proc_tolower(static_cast<utf8proc_int32_t>(code_point));
      append_utf8(lower, static_cast<char32_t>(mapped));
    }
    after_cased = is_cased(code_point);
  });
  return lower;
}

size_t display_width(std::string_view text) {
  size_t width = 0;
  for_each_character(
      text, [&](char32_t code_point, std::string_view) { width += columns_of(code_point); });
  return width;
}

std::string_view first_columns(std::string_view text, size_t columns) {
  size_t size = 0;
  while (size < text.size()) {
    const Character character = first_character(text.substr(size));
    const size_t width = columns_of(character.code_point);
    if (width > columns) break;
    columns -= width;
    size += character.size;
  }
  return text.substr(0, size);
}

bool is_terminal_unsafe(char32_t c) {
  if (c < 0xA0) return c < 0x20 || c >= 0x7F;
  return c == 0xAD || c == 0x61C || c == 0x200B || c == 0x200E || c == 0x200F ||
         (c >= 0x202A && c <= 0x202E) || c == 0x2060 || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

std::string terminal_safe_escape(std::string_view text) {
  std::string safe;
  safe.reserve(text.size());
  for_each_character(text, [&](char32_t code_point, std::string_view) {
    is_terminal_unsafe(code_point) ? append_escape(safe, code_point)
                                   : append_utf8(safe, code_point);
  });
  return safe;
}

std::string quoted(std::string_view text) {
  std::string result = "\"";
  for_each_character(text, [&](char32_t code_point, std::string_view) {
    if (code_point == '"' || code_point == '\\') result += '\\';
    is_printable(code_point) ? append_utf8(result, code_point) : append_escape(result, code_point);
  });
  return result + '"';
}

} // namespace corvane::base
