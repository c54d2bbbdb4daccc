#include "json/writer.h"

#include "base/text.h"
#include "base/unicode.h"

#include <fmt/core.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

namespace corvane::json {

namespace {

/// The shortest digits that read back the same: plain from 1e-5 up to 1e16, else with an exponent.
void append_finite(std::string& text, double number) {
  std::array<char, 32> buffer{};
  const auto format = [&](std::chars_format notation) {
    return std::string_view(buffer.data(),
                            std::to_chars(buffer.begin(), buffer.end(), number, notation).ptr);
  };

  const double magnitude = std::abs(number);
  if (magnitude == 0 || (magnitude >= 1e-5 && magnitude < 1e16)) {
    const std::string_view plain = format(std::chars_format::fixed);
    text.append(plain).append(base::contains(plain, '.') ? "" : ".0");
    return;
  }
  const std::string_view scientific = format(std::chars_format::scientific);
  const size_t sign = scientific.find('e') + 1;
  text.append(scientific.substr(0, scientific[sign] == '-' ? sign + 1 : sign))
      .append(scientific.substr(scientific.find_first_not_of('0', sign + 1)));
}

template <class Integer> void append_integer(std::string& text, Integer number) {
  std::array<char, 24> buffer{};
  text.append(buffer.data(), std::to_chars(buffer.begin(), buffer.end(), number).ptr);
}

} // namespace

size_t count_plain_ascii(std::string_view text) {
  // Strings are most of a large answer, so they are searched eight bytes at a time. A borrow or
  // carry can only flag bytes after one that is flagged rightly.
  constexpr uint64_t ones = 0x0101010101010101;
  size_t count = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (uint64_t word = 0; count + sizeof word <= text.size(); count += sizeof word) {
      std::memcpy(&word, text.data() + count, sizeof word);
      const uint64_t flags = (word | (word + ones) | (word - ones * ' ') |
                              ((word ^ ones * '"') - ones) | ((word ^ ones * '\\') - ones)) &
                             ones * 0x80;
      if (flags != 0) return count + static_cast<size_t>(std::countr_zero(flags)) / 8;
    }
  }
  const auto is_plain = [](char c) { return c >= ' ' && c <= '~' && c != '"' && c != '\\'; };
  while (count < text.size() && is_plain(text[count])) ++count;
  return count;
}

void Writer::write_string(std::string_view text) {
  begin_entry();
  text_ += '"';
  while (true) {
    const size_t plain = count_plain_ascii(text);
    text_.append(text.data(), plain);
    text.remove_prefix(plain);
    if (text.empty()) break;

    const base::Character character = base::first_character(text);
    const char32_t c = character.code_point;
    if (c < ' ' || c == '"' || c == '\\' || (style_.terminal_safe && base::is_terminal_unsafe(c))) {
      append_escape(c);
    } else {
      text_ += character.valid ? text.substr(0, character.size) : "\uFFFD";
    }
    text.remove_prefix(character.size);
  }
  text_ += '"';
}

void Writer::write_value(const Value& value) {
  if (const auto* text = value.if_string()) return write_string(*text);
  if (const auto* object = value.if_object()) return write_value(*object);
  if (const auto* array = value.if_array()) {
    begin_array();
    for (const Value& element : *array) write_value(element);
    return end_array();
  }

  begin_entry();
  if (const auto integer = value.if_int64()) return append_integer(text_, *integer);
  if (const auto integer = value.if_uint64()) return append_integer(text_, *integer);
  if (const auto number = value.if_number(); number && std::isfinite(*number)) {
    return append_finite(text_, *number);
  }
  const auto boolean = value.if_bool();
  text_ += !boolean ? "null" : *boolean ? "true" : "false";
}

void Writer::write_value(const Object& object) {
  begin_object();
  for (const auto& [key, value] : object) {
    write_key(key);
    write_value(value);
  }
  end_object();
}

void Writer::write_key(std::string_view key) {
  write_string(key);
  text_ += ':';
  if (style_.indented) text_ += ' ';
  after_key_ = true;
}

void Writer::begin_entry() {
  if (std::exchange(after_key_, false) || depth_ == 0) return;
  if (!std::exchange(at_first_entry_, false)) text_ += ',';
  break_line();
}

void Writer::break_line() {
  if (style_.indented) text_.append("\n").append(2 * depth_, ' ');
}

void Writer::open(char bracket) {
  begin_entry();
  text_ += bracket;
  ++depth_;
  at_first_entry_ = true;
}

void Writer::close(char bracket) {
  --depth_;
  if (!std::exchange(at_first_entry_, false)) break_line();
  text_ += bracket;
}

void Writer::append_escape(char32_t code_point) {
  text_ += '\\';
  switch (code_point) {
  case '"': text_ += '"'; break;
  case '\\': text_ += '\\'; break;
  case '\b': text_ += 'b'; break;
  case '\f': text_ += 'f'; break;
  case '\n': text_ += 'n'; break;
  case '\r': text_ += 'r'; break;
  case '\t': text_ += 't'; break;
  default: text_ += fmt::format("u{:04x}", static_cast<uint32_t>(code_point));
  }
}

} // namespace corvane::json
