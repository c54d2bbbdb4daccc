#include "toml/read.h"

#include "base/text.h"
#include "toml/syntax.h"

namespace corvane::toml {

namespace {

json::Value convert(const ::toml::node& node) {
  if (const auto* table = node.as_table()) {
    json::Object object;
    for (const auto& [key, value] : *table) object.set(key.str(), convert(value));
    return object;
  }
  if (const auto* array = node.as_array()) {
    json::Array elements;
    for (const ::toml::node& element : *array) elements.push_back(convert(element));
    return elements;
  }
  if (const auto* text = node.as_string()) return text->get();
  if (const auto* integer = node.as_integer()) return integer->get();
  if (const auto* number = node.as_floating_point()) return number->get();
  if (const auto* boolean = node.as_boolean()) return boolean->get();
  return nullptr;
}

} // namespace

json::Value to_json(std::string_view text) { return convert(parse_table(text)); }

std::string quote(std::string_view text) {
  // Every JSON string is a TOML basic string, except that TOML also wants DEL escaped.
  return base::replace_all(json::to_text(std::string(text)), "\x7f", "\\u007f");
}

} // namespace corvane::toml
