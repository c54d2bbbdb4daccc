#include "base/uuid.h"

#include "base/digest.h"
#include "base/error.h"
#include "base/text.h"
#include "base/unicode.h"

namespace corvane::base {

namespace {

constexpr size_t plain_size = 32;
constexpr size_t hyphenated_size = 36;
constexpr std::array<size_t, 4> hyphen_positions{8, 13, 18, 23};

std::optional<Uuid> from_digits(std::string_view text, bool hyphenated) {
  if (text.size() != (hyphenated ? hyphenated_size : plain_size)) return std::nullopt;
  Uuid uuid;
  size_t position = 0;
  size_t hyphens = 0;
  for (uint8_t& byte : uuid.bytes) {
    if (hyphenated && hyphens < hyphen_positions.size() && position == hyphen_positions[hyphens]) {
      if (text[position++] != '-') return std::nullopt;
      ++hyphens;
    }
    const int high = hex_digit_value(text[position++]);
    const int low = hex_digit_value(text[position++]);
    if (high < 0 || low < 0) return std::nullopt;
    byte = static_cast<uint8_t>(high << 4 | low);
  }
  return uuid;
}

std::string_view without_wrapping(std::string_view text) {
  constexpr std::string_view urn_prefix = "urn:uuid:";
  if (text.starts_with(urn_prefix)) return text.substr(urn_prefix.size());
  if (text.starts_with('{') && text.ends_with('}')) return text.substr(1, text.size() - 2);
  return text;
}

std::string reason_for_refusing(std::string_view text) {
  const size_t stray = text.find_first_not_of("0123456789abcdefABCDEF-");
  if (stray != std::string_view::npos) {
    return fmt::format("invalid character: found `{}` at {}",
                       first_characters(text.substr(stray), 1), stray + 1);
  }
  // Only the hyphenated form may be wrapped, so 32 digits in braces are in the wrong groups.
  if (contains(text, '-') || text.size() == plain_size) {
    return "invalid groups: expected the form 8-4-4-4-12";
  }
  return fmt::format("invalid length: expected 32 digits, found {}", text.size());
}

} // namespace

Uuid Uuid::parse(std::string_view text) {
  if (const auto plain = from_digits(text, false)) return *plain;
  text = without_wrapping(text);
  if (const auto hyphenated = from_hyphenated(text)) return *hyphenated;
  throw Error(reason_for_refusing(text));
}

std::optional<Uuid> Uuid::from_hyphenated(std::string_view text) { return from_digits(text, true); }

std::string Uuid::to_string() const {
  std::string text = to_hex({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
  for (const size_t position : hyphen_positions) text.insert(position, 1, '-');
  return text;
}

} // namespace corvane::base
