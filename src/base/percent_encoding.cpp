#include "base/percent_encoding.h"

#include "base/text.h"
#include "base/unicode.h"

#include <fmt/core.h>

namespace corvane::base {

namespace {

std::string decode_form_text(std::string_view text) {
  return to_utf8_lossy(percent_decode(replace_all(text, "+", " ")));
}

} // namespace

std::string percent_encode(std::string_view text, std::string_view also) {
  std::string encoded;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < ' ' || byte > '~' || contains(also, c)) {
      encoded += fmt::format("%{:02X}", byte);
    } else {
      encoded += c;
    }
  }
  return encoded;
}

std::string percent_decode(std::string_view text) {
  std::string decoded;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool has_room = text[i] == '%' && i + 2 < text.size();
    const auto byte = has_room ? parse_integer<uint8_t>(text.substr(i + 1, 2), 16) : std::nullopt;
    decoded += byte ? static_cast<char>(*byte) : text[i];
    if (byte) i += 2;
  }
  return decoded;
}

std::string urlencode(std::string_view text) {
  return replace_all(percent_encode(text, R"(!"#$%&'()+,/:;<=>?@[\]^`{|}~)"), " ", "+");
}

std::string encode_form(const FormFields& fields) {
  std::vector<std::string> pairs;
  for (const auto& [name, value] : fields)
    pairs.push_back(urlencode(name) + "=" + urlencode(value));
  return join(pairs, "&");
}

FormFields decode_form(std::string_view text) {
  FormFields fields;
  for (const std::string_view pair : split(text, '&')) {
    if (pair.empty()) continue;
    const size_t equals = pair.find('=');
    const bool has_value = equals != std::string_view::npos;
    fields.emplace_back(decode_form_text(pair.substr(0, equals)),
                        has_value ? decode_form_text(pair.substr(equals + 1)) : "");
  }
  return fields;
}

} // namespace corvane::base
