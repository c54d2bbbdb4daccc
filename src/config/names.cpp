#include "config/names.h"

#include "base/error.h"
#include "base/text.h"
#include "base/unicode.h"

#include <algorithm>

namespace corvane::config {

namespace {

bool is_slug(std::string_view name) {
  const auto allowed = [](char c) {
    return base::is_ascii_lower(c) || base::is_ascii_digit(c) || c == '-';
  };
  return name.size() >= 2 && name.size() <= 50 && std::ranges::all_of(name, allowed) &&
         !name.starts_with('-') && !name.ends_with('-') && !base::contains(name, "--");
}

} // namespace

void validate_name(std::string_view label, std::string_view name) {
  if (is_slug(name)) return;
  throw base::Error("invalid {} {}: use 2-50 lowercase letters, digits and hyphens (no leading, "
                    "trailing or repeated hyphens)",
                    label, base::quoted(name));
}

void validate_organization_name(std::string_view name) {
  if (name == "personal") {
    throw base::Error(
        "`personal` is not an organization; pass the real organization slug shown in Corvane");
  }
  validate_name("organization name", name);
}

} // namespace corvane::config
