#include "base/date_time.h"

#include "base/error.h"
#include "base/text.h"

#include <chrono>

namespace corvane::base {

namespace {

namespace chrono = std::chrono;

constexpr uint32_t nanoseconds_per_second = 1'000'000'000;

class Scanner {
public:
  explicit Scanner(std::string_view text) : rest_(text) {}

  bool skip(char c) {
    if (!rest_.starts_with(c)) return false;
    rest_.remove_prefix(1);
    return true;
  }

  char one_of(std::string_view allowed) {
    if (rest_.empty()) throw Error("premature end of input");
    const char c = rest_.front();
    if (!contains(allowed, c)) throw Error("input contains invalid characters");
    rest_.remove_prefix(1);
    return c;
  }

  bool at_digit() const { return !rest_.empty() && is_ascii_digit(rest_.front()); }
  int digit() { return one_of("0123456789") - '0'; }

  int number(size_t digits, int maximum) {
    if (rest_.size() < digits) throw Error("premature end of input");
    int value = 0;
    while (digits-- > 0) value = value * 10 + digit();
    if (value > maximum) throw Error("input is out of range");
    return value;
  }

  void finish() const {
    if (!rest_.empty()) throw Error("trailing input");
  }

private:
  std::string_view rest_;
};

chrono::year_month_day scan_date(Scanner& scanner) {
  const chrono::year year(scanner.number(4, 9999));
  scanner.one_of("-");
  const chrono::month month(scanner.number(2, 12));
  scanner.one_of("-");
  const auto date = year / month / scanner.number(2, 31);
  if (!date.ok()) throw Error("input is out of range");
  return date;
}

int scan_hours_and_minutes(Scanner& scanner) {
  const int hours = scanner.number(2, 23);
  scanner.one_of(":");
  return hours * 3600 + scanner.number(2, 59) * 60;
}

/// Digits beyond the ninth are dropped.
uint32_t scan_fraction(Scanner& scanner) {
  uint32_t nanoseconds = 0;
  uint32_t scale = nanoseconds_per_second;
  do {
    scale /= 10;
    nanoseconds += scale * static_cast<uint32_t>(scanner.digit());
  } while (scanner.at_digit());
  return nanoseconds;
}

int scan_offset(Scanner& scanner) {
  const char sign = scanner.one_of("Zz+-");
  if (ascii_lower(sign) == 'z') return 0;
  return (sign == '-' ? -1 : 1) * scan_hours_and_minutes(scanner);
}

Date to_date(chrono::year_month_day date) {
  return {static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
          static_cast<unsigned>(date.day())};
}

chrono::sys_seconds local_time(const DateTime& time) {
  return chrono::sys_seconds(chrono::seconds(time.unix_seconds + time.offset_seconds));
}

std::string format_fraction(uint32_t nanoseconds) {
  if (nanoseconds == 0) return "";
  if (nanoseconds % 1'000'000 == 0) return fmt::format(".{:03}", nanoseconds / 1'000'000);
  if (nanoseconds % 1'000 == 0) return fmt::format(".{:06}", nanoseconds / 1'000);
  return fmt::format(".{:09}", nanoseconds);
}

std::string format_offset(int seconds) {
  if (seconds == 0) return "Z";
  const int minutes = std::abs(seconds) / 60;
  return fmt::format("{}{:02}:{:02}", seconds < 0 ? '-' : '+', minutes / 60, minutes % 60);
}

} // namespace

Date Date::parse(std::string_view text) {
  Scanner scanner(text);
  const auto date = scan_date(scanner);
  scanner.finish();
  return to_date(date);
}

std::string Date::to_string() const {
  const std::string_view sign = year < 0 ? "-" : year > 9999 ? "+" : "";
  return fmt::format("{}{:04}-{:02}-{:02}", sign, std::abs(year), month, day);
}

DateTime DateTime::now() {
  const chrono::nanoseconds elapsed = chrono::system_clock::now().time_since_epoch();
  const auto seconds = chrono::floor<chrono::seconds>(elapsed);
  return {seconds.count(), static_cast<uint32_t>((elapsed - seconds).count())};
}

DateTime DateTime::parse(std::string_view text) {
  Scanner scanner(text);
  const chrono::sys_seconds midnight = chrono::sys_days(scan_date(scanner));
  scanner.one_of("Tt ");
  const int minute_start = scan_hours_and_minutes(scanner);
  scanner.one_of(":");
  const int second = scanner.number(2, 60);
  const uint32_t fraction = scanner.skip('.') ? scan_fraction(scanner) : 0;
  const int offset = scan_offset(scanner);
  scanner.finish();

  const bool leap = second == 60;
  return {midnight.time_since_epoch().count() + minute_start + (leap ? 59 : second) - offset,
          fraction + (leap ? nanoseconds_per_second : 0), offset};
}

Date DateTime::date() const { return to_date(chrono::floor<chrono::days>(local_time(*this))); }

std::string DateTime::to_string() const {
  const auto local = local_time(*this);
  const chrono::hh_mm_ss clock(local - chrono::floor<chrono::days>(local));
  return fmt::format(
      "{}T{:02}:{:02}:{:02}{}{}", date().to_string(), clock.hours().count(),
      clock.minutes().count(), clock.seconds().count() + nanoseconds / nanoseconds_per_second,
      format_fraction(nanoseconds % nanoseconds_per_second), format_offset(offset_seconds));
}

} // namespace corvane::base
