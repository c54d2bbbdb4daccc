#pragma once

#include "json/codec.h"

#include <string_view>

namespace corvane::toml {

/// A TOML document as a JSON object. Dates and times have no JSON form, and become null.
json::Value to_json(std::string_view text);

/// Reads a document as a record (see json/record.h). Throws `Error`.
template <class Record> Record read(std::string_view text) {
  return json::from_value<Record>(to_json(text));
}

/// `text` as a TOML basic string.
std::string quote(std::string_view text);

} // namespace corvane::toml
