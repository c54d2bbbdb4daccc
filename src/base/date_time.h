#pragma once

// Calendar dates and RFC 3339 times. Nothing here looks at the local time zone.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvane::base {

struct Date {
  int year = 1970;
  unsigned month = 1;
  unsigned day = 1;

  /// Reads "2025-03-04". Throws `Error`.
  static Date parse(std::string_view text);

  /// A year outside 0 to 9999 carries its sign.
  std::string to_string() const;
};

/// An instant, and the offset from UTC in which it was given. Only the instant is compared.
struct DateTime {
  int64_t unix_seconds = 0;
  uint32_t nanoseconds = 0; ///< a billion or more during a leap second
  int32_t offset_seconds = 0;

  static DateTime now();

  /// The offset is required; a space or "t" may stand for the "T". Throws `Error`.
  static DateTime parse(std::string_view text);

  DateTime in_utc() const { return {unix_seconds, nanoseconds, 0}; }

  /// The date at its own offset.
  Date date() const;

  /// The fraction has 3, 6 or 9 digits, or none when it is zero; a zero offset is "Z".
  std::string to_string() const;

  bool operator==(const DateTime& other) const { return (*this <=> other) == 0; }
  std::strong_ordering operator<=>(const DateTime& other) const {
    const auto order = unix_seconds <=> other.unix_seconds;
    return order != 0 ? order : nanoseconds <=> other.nanoseconds;
  }
};

} // namespace corvane::base
