#include "http/headers.h"

#include "base/text.h"

#include <algorithm>

namespace corvane::http {

namespace {

auto is_named(std::string_view name) {
  return [name](const Header& field) { return base::equals_ignoring_ascii_case(field.name, name); };
}

} // namespace

std::optional<std::string_view> Headers::find(std::string_view name) const {
  const auto field = std::ranges::find_if(fields_, is_named(name));
  if (field == fields_.end()) return std::nullopt;
  return field->value;
}

void Headers::add(std::string_view name, std::string_view value) {
  fields_.push_back({std::string(name), std::string(value)});
}

void Headers::set(std::string_view name, std::string_view value) {
  remove(name);
  add(name, value);
}

void Headers::remove(std::string_view name) { std::erase_if(fields_, is_named(name)); }

std::optional<std::string_view> Headers::content_type() const {
  const auto value = find("content-type");
  if (!value || !is_ascii_header_value(*value)) return std::nullopt;
  return value;
}

std::string Headers::media_type() const {
  const std::string_view value = content_type().value_or("");
  return base::ascii_lower(base::trim_bytes(value.substr(0, value.find(';')), " \t"));
}

bool is_header_name(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) {
    return base::is_ascii_alphanumeric(c) || base::contains("!#$%&'*+-.^_`|~", c);
  });
}

bool is_header_value(std::string_view text) {
  return std::ranges::none_of(
      text, [](unsigned char byte) { return (byte < ' ' && byte != '\t') || byte == 0x7F; });
}

bool is_ascii_header_value(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return c == '\t' || (c >= ' ' && c <= '~'); });
}

} // namespace corvane::http
