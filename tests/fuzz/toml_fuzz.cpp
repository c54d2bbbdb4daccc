// An edit changes the key that it names and no other, and undoing it gives the same bytes back.

#include "base/error.h"
#include "fuzz.h"
#include "toml/document.h"
#include "json/codec.h"

void corvane::fuzz(std::string_view input) {
  std::optional<toml::Document> parsed;
  try {
    parsed.emplace(input);
  } catch (const base::Error&) {
    return;
  }
  toml::Document& document = *parsed;
  require(document.text() == input);
  const bool had_table = document.find({"t"}) != nullptr;
  if (had_table && !document.is_standard_table({"t"})) return;

  json::Value expected = document.values();
  if (!had_table) expected.if_object()->set("t", json::Object());
  expected.find("t")->if_object()->set("k", 1);
  document.set({"t", "k"}, "1");
  require(json::to_text(document.values()) == json::to_text(expected)); // as text, because of NaN

  expected.if_object()->remove("t");
  document.remove({"t"});
  require(json::to_text(document.values()) == json::to_text(expected));
  require(had_table || document.text() == input);
}
