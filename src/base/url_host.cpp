#include "base/url_host.h"

#include "base/error.h"
#include "base/percent_encoding.h"
#include "base/shared_library.h"
#include "base/text.h"
#include "base/unicode.h"

#include <arpa/inet.h>
#include <idn2.h>

#include <algorithm>
#include <array>

namespace corvane::base {

namespace {

using namespace std::string_view_literals;

constexpr std::string_view forbidden_in_hosts = "\0\t\n\r #/:<>?@[\\]^|"sv;

struct Idn2 {
  SharedLibrary library{"libidn2.so.0"};
  SHARED_LIBRARY_FUNCTION(idn2_to_ascii_8z);
  SHARED_LIBRARY_FUNCTION(idn2_free);
};

bool is_ascii(std::string_view text) {
  return std::ranges::all_of(text, [](unsigned char byte) { return byte < 0x80; });
}

std::string domain_to_ascii(const std::string& domain) {
  if (is_ascii(domain)) return ascii_lower(domain);
  if (!is_utf8(domain) || contains(domain, '\0')) throw Error("invalid international domain name");

  // libidn2 follows IDNA 2008, which refuses symbols that browsers take. Its transitional mode
  // takes them, but also folds "ß" to "ss", so it serves only where the strict mode refuses a
  // character.
  static const Idn2 idn2;
  char* converted = nullptr;
  int status = idn2.idn2_to_ascii_8z(domain.c_str(), &converted, IDN2_NONTRANSITIONAL);
  if (status == IDN2_DISALLOWED) {
    status = idn2.idn2_to_ascii_8z(domain.c_str(), &converted, IDN2_TRANSITIONAL);
  }
  if (status != IDN2_OK) throw Error("invalid international domain name");
  std::string ascii = converted;
  idn2.idn2_free(converted);
  return ascii;
}

/// Decimal, octal or hexadecimal. A number that is too large for any address comes out as 2^32.
std::optional<uint64_t> parse_ipv4_number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const int radix = text.starts_with("0x") ? 16 : text.starts_with('0') ? 8 : 10;
  uint64_t value = 0;
  for (const char c : text.substr(radix == 16 ? 2 : 0)) {
    const int digit = hex_digit_value(c);
    if (digit < 0 || digit >= radix) return std::nullopt;
    value = std::min(value * radix + digit, uint64_t{1} << 32);
  }
  return value;
}

bool is_numeric_label(std::string_view label) {
  return !label.empty() &&
         (std::ranges::all_of(label, is_ascii_digit) || parse_ipv4_number(label).has_value());
}

/// The last label fills all the bytes that the others leave: "127.1" is 127.0.0.1.
std::string parse_ipv4(const std::vector<std::string_view>& labels) {
  if (labels.size() > 4) throw Error("invalid IPv4 address");
  uint64_t address = 0;
  for (size_t i = 0; i < labels.size(); ++i) {
    const size_t bits = i + 1 < labels.size() ? 8 : 32 - 8 * i;
    const auto number = parse_ipv4_number(labels[i]);
    if (!number || *number >> bits != 0) throw Error("invalid IPv4 address");
    address = address << bits | *number;
  }
  return fmt::format("{}.{}.{}.{}", address >> 24, address >> 16 & 255, address >> 8 & 255,
                     address & 255);
}

std::string parse_ipv6(std::string_view text) {
  std::array<uint16_t, 8> pieces{};
  if (!text.ends_with(']') || contains(text, '\0') ||
      ::inet_pton(AF_INET6, std::string(text.substr(1, text.size() - 2)).c_str(), &pieces) != 1) {
    throw Error("invalid IPv6 address");
  }

  // inet_ntop would write some addresses with a dotted ending, which URLs never do.
  size_t gap_start = pieces.size();
  size_t gap_size = 1;
  for (size_t i = 0, zeros = 0; i < pieces.size(); ++i) {
    zeros = pieces[i] == 0 ? zeros + 1 : 0;
    if (zeros <= gap_size) continue;
    gap_start = i + 1 - zeros;
    gap_size = zeros;
  }
  std::string host = "[";
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i == gap_start) {
      host += i == 0 ? "::" : ":";
      i += gap_size - 1;
    } else {
      host += fmt::format("{:x}{}", ntohs(pieces[i]), i + 1 < pieces.size() ? ":" : "");
    }
  }
  return host + "]";
}

void refuse_forbidden_characters(std::string_view host) {
  if (host.find_first_of(forbidden_in_hosts) != std::string_view::npos) {
    throw Error("invalid domain character");
  }
}

} // namespace

std::string parse_url_host(std::string_view text, bool special) {
  if (text.starts_with('[')) return parse_ipv6(text);
  if (!special) {
    refuse_forbidden_characters(text);
    return percent_encode(text, "");
  }

  std::string domain = domain_to_ascii(percent_decode(text));
  if (domain.empty()) throw Error("empty host");
  refuse_forbidden_characters(domain);
  if (!is_visible_ascii(domain) || contains(domain, '%')) throw Error("invalid domain character");

  auto labels = split(domain, '.');
  if (labels.size() > 1 && labels.back().empty()) labels.pop_back();
  return is_numeric_label(labels.back()) ? parse_ipv4(labels) : domain;
}

} // namespace corvane::base
