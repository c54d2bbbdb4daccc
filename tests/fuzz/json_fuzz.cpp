// What is written reads back the same, in every style.

#include "base/unicode.h"
#include "fuzz.h"
#include "json/codec.h"

void corvane::fuzz(std::string_view input) {
  const std::string bytes(input);
  require(json::parse<std::string>(json::to_text(bytes)) == base::to_utf8_lossy(bytes));

  if (const auto time = json::try_parse<base::DateTime>(input)) {
    require(json::parse<base::DateTime>(json::to_text(*time)) == *time);
  }
  if (const auto id = json::try_parse<base::Uuid>(input)) {
    require(json::parse<base::Uuid>(json::to_text(*id)) == *id);
  }

  const auto value = json::try_parse(input);
  if (!value) return;
  require(json::parse(json::to_text(*value)) == *value);
  const std::string for_people = json::to_text(*value, {.indented = true, .terminal_safe = true});
  require(json::parse(for_people) == *value);
  base::for_each_character(for_people, [](char32_t character, std::string_view) {
    require(character == '\n' || !base::is_terminal_unsafe(character));
  });
}
