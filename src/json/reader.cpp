#include "json/reader.h"

#include "base/text.h"
#include "base/unicode.h"
#include "json/writer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace corvane::json {

namespace {

constexpr int maximum_depth = 127;

bool is_leading_surrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_trailing_surrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

/// Infinite when the number is too large.
double to_double(std::string_view number) {
  double value = 0;
  const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
  // from_chars does not say whether it was too large or too small, and the latter is just zero.
  return result.ec == std::errc() ? value : std::strtod(std::string(number).c_str(), nullptr);
}

template <class T> std::vector<T> take_from(std::vector<T>& stack, size_t start) {
  const auto first = stack.begin() + static_cast<ptrdiff_t>(start);
  std::vector<T> taken(std::make_move_iterator(first), std::make_move_iterator(stack.end()));
  stack.erase(first, stack.end());
  return taken;
}

} // namespace

std::string ReadError::without_values() const {
  const size_t opening = chain().find(" \"");
  if (opening == std::string::npos) return chain();
  return chain().substr(0, opening) + chain().substr(chain().rfind('"') + 1);
}

Reader::Kind Reader::peek() {
  if (!skip_white_space()) fail("EOF while parsing a value");
  switch (const char byte = text_[position_]) {
  case '"': return Kind::string;
  case '{': return Kind::object;
  case '[': return Kind::array;
  case 'n': return Kind::null;
  case 't':
  case 'f': return Kind::boolean;
  default:
    if (byte != '-' && !base::is_ascii_digit(byte)) fail_ahead("expected value");
    return Kind::number;
  }
}

bool Reader::read_bool() {
  if (peek() != Kind::boolean) fail_type("a boolean");
  const bool value = text_[position_] == 't';
  expect_word(value ? "true" : "false");
  return value;
}

Value Reader::read_number(std::string_view expected) {
  if (peek() != Kind::number) fail_type(expected);
  const size_t start = position_;
  skip_byte('-');
  if (!skip_byte('0')) {
    skip_digits();
  } else if (position_ < text_.size() && base::is_ascii_digit(text_[position_])) {
    fail_ahead("invalid number");
  }
  const size_t integer_end = position_;
  if (skip_byte('.')) skip_digits();
  if (skip_byte('e') || skip_byte('E')) {
    if (!skip_byte('+')) skip_byte('-');
    skip_digits();
  }

  const std::string_view number = text_.substr(start, position_ - start);
  if (position_ == integer_end && number != "-0") {
    if (const auto integer = base::parse_integer<int64_t>(number)) return *integer;
    if (const auto integer = base::parse_integer<uint64_t>(number)) return *integer;
  }
  const double value = to_double(number);
  if (!std::isfinite(value)) fail("number out of range");
  return value;
}

std::string_view Reader::read_string(std::string_view expected) {
  if (peek() != Kind::string) fail_type(expected);
  ++position_;
  const std::string_view plain = scan_plain_text();
  if (text_[position_++] == '"') return plain;

  unescaped_ = plain;
  do {
    read_escape();
    unescaped_ += scan_plain_text();
  } while (text_[position_++] != '"');
  return unescaped_;
}

void Reader::begin_array(std::string_view expected) {
  if (peek() != Kind::array) fail_type(expected);
  open_container();
}

void Reader::begin_object(std::string_view expected) {
  if (peek() != Kind::object) fail_type(expected);
  open_container();
}

bool Reader::next_element() { return next_entry(']', "a list"); }

std::optional<std::string_view> Reader::next_key() {
  if (!next_entry('}', "an object")) return std::nullopt;
  if (text_[position_] != '"') fail_ahead("key must be a string");
  const std::string_view key = read_string("a key");
  if (!skip_white_space()) fail("EOF while parsing an object");
  if (!skip_byte(':')) fail_ahead("expected `:`");
  return key;
}

bool Reader::skip_null() {
  if (peek() != Kind::null) return false;
  expect_word("null");
  return true;
}

void Reader::skip_value() {
  switch (peek()) {
  case Kind::string: read_string(""); return;
  case Kind::array:
    for (open_container(); next_element();) skip_value();
    return;
  case Kind::object:
    for (open_container(); next_key();) skip_value();
    return;
  default: read_value();
  }
}

Value Reader::read_value() {
  switch (peek()) {
  case Kind::boolean: return read_bool();
  case Kind::number: return read_number("");
  case Kind::string: return read_string("");
  case Kind::array: return read_array();
  case Kind::object: return read_object();
  case Kind::null: expect_word("null");
  }
  return nullptr;
}

std::string_view Reader::read_raw_value() {
  skip_white_space();
  const size_t start = position_;
  skip_value();
  return text_.substr(start, position_ - start);
}

void Reader::finish() {
  if (skip_white_space()) fail_ahead("trailing characters");
}

void Reader::rewind(Mark mark) {
  position_ = mark.position;
  depth_ = mark.depth;
  at_first_entry_ = mark.at_first_entry;
}

void Reader::fail(std::string_view reason) const {
  const std::string_view consumed = text_.substr(0, position_);
  const auto line = static_cast<size_t>(std::ranges::count(consumed, '\n')) + 1;
  throw ReadError(reason, line, consumed.size() - (consumed.rfind('\n') + 1));
}

void Reader::fail_ahead(std::string_view reason) {
  position_ = std::min(position_ + 1, text_.size());
  fail(reason);
}

void Reader::fail_at_key(std::string_view reason) {
  --position_; // the colon
  fail(reason);
}

void Reader::fail_type(std::string_view expected) {
  const Kind kind = peek();
  const Value found = kind == Kind::array    ? Array()
                      : kind == Kind::object ? Object()
                                             : read_value();
  fail(fmt::format("invalid type: {}, expected {}", describe(found), expected));
}

/// False at the end of the text.
bool Reader::skip_white_space() {
  for (; position_ < text_.size(); ++position_) {
    const char byte = text_[position_];
    if (byte != ' ' && byte != '\n' && byte != '\t' && byte != '\r') return true;
  }
  return false;
}

bool Reader::skip_byte(char byte) {
  if (position_ == text_.size() || text_[position_] != byte) return false;
  ++position_;
  return true;
}

void Reader::skip_digits() {
  if (position_ == text_.size()) fail("EOF while parsing a value");
  if (!base::is_ascii_digit(text_[position_])) fail_ahead("invalid number");
  while (position_ < text_.size() && base::is_ascii_digit(text_[position_])) ++position_;
}

void Reader::expect_word(std::string_view word) {
  for (const char letter : word) {
    if (position_ == text_.size()) fail("EOF while parsing a value");
    if (!skip_byte(letter)) fail_ahead("expected ident");
  }
}

void Reader::open_container() {
  if (++depth_ > maximum_depth) fail_ahead("recursion limit exceeded");
  ++position_;
  at_first_entry_ = true;
}

bool Reader::next_entry(char closing, std::string_view container) {
  const bool first = std::exchange(at_first_entry_, false);
  if (!skip_white_space()) fail(fmt::format("EOF while parsing {}", container));
  if (skip_byte(closing)) {
    --depth_;
    return false;
  }
  if (first) return true;
  if (!skip_byte(',')) fail_ahead(fmt::format("expected `,` or `{}`", closing));
  if (!skip_white_space()) fail("EOF while parsing a value");
  if (text_[position_] == closing) fail_ahead("trailing comma");
  return true;
}

/// Stops at the next quote or backslash.
std::string_view Reader::scan_plain_text() {
  const size_t start = position_;
  while (true) {
    position_ += count_plain_ascii(text_.substr(position_));
    if (position_ == text_.size()) fail("EOF while parsing a string");
    const auto byte = static_cast<unsigned char>(text_[position_]);
    if (byte == '"' || byte == '\\') return text_.substr(start, position_ - start);
    if (byte < ' ') fail_ahead(R"(control character (\u0000-\u001F) found while parsing a string)");
    const base::Character character = base::first_character(text_.substr(position_));
    if (!character.valid) fail_ahead("invalid unicode code point");
    position_ += character.size;
  }
}

void Reader::read_escape() {
  if (position_ == text_.size()) fail("EOF while parsing a string");
  switch (const char letter = text_[position_++]) {
  case '"':
  case '\\':
  case '/': unescaped_ += letter; return;
  case 'b': unescaped_ += '\b'; return;
  case 'f': unescaped_ += '\f'; return;
  case 'n': unescaped_ += '\n'; return;
  case 'r': unescaped_ += '\r'; return;
  case 't': unescaped_ += '\t'; return;
  case 'u': break;
  default: fail("invalid escape");
  }

  char32_t code_point = read_code_unit();
  if (is_trailing_surrogate(code_point)) fail("lone trailing surrogate in hex escape");
  if (is_leading_surrogate(code_point)) {
    const char32_t trailing = skip_byte('\\') && skip_byte('u') ? read_code_unit() : 0;
    if (!is_trailing_surrogate(trailing)) fail("lone leading surrogate in hex escape");
    code_point = 0x10000 + ((code_point - 0xD800) << 10) + (trailing - 0xDC00);
  }
  base::append_utf8(unescaped_, code_point);
}

char32_t Reader::read_code_unit() {
  const std::string_view digits = text_.substr(position_, 4);
  position_ += digits.size();
  if (digits.size() < 4) fail("EOF while parsing a string");
  const auto unit = base::parse_integer<uint16_t>(digits, 16);
  if (!unit) fail("invalid escape");
  return *unit;
}

Array Reader::read_array() {
  const size_t start = elements_.size();
  for (open_container(); next_element();) elements_.push_back(read_value());
  return take_from(elements_, start);
}

Object Reader::read_object() {
  const size_t start = members_.size();
  open_container();
  while (const auto key = next_key()) members_.push_back({std::string(*key), read_value()});
  return Object(take_from(members_, start));
}

std::string describe(const Value& value) {
  if (value.is_null()) return "null";
  if (value.if_array() != nullptr) return "sequence";
  if (value.if_object() != nullptr) return "map";
  if (const auto* text = value.if_string()) return "string " + base::quoted(*text);

  Writer writer;
  writer.write_value(value);
  const bool is_float = std::holds_alternative<double>(value.variant());
  const auto* kind = value.if_bool().has_value() ? "boolean"
                     : is_float                  ? "floating point"
                                                 : "integer";
  return fmt::format("{} `{}`", kind, writer.take_text());
}

} // namespace corvane::json
