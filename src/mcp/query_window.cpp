#include "mcp/query_window.h"

#include "base/text.h"
#include "core/errors.h"

#include <algorithm>

namespace corvane::mcp {

namespace {

struct Instant {
  base::DateTime time;
  std::string text;
};

[[noreturn]] void fail_invalid_time() {
  core::fail({core::ErrorCategory::usage, "mcp_query_time_invalid"},
             "Invalid query time. Use an ISO 8601 time, such as 2026-10-01T12:00:00Z, or a "
             "positive whole-number lookback with s, m, h, or d, such as 24h. The result must be "
             "within years 1–9999.");
}

base::DateTime within_years(base::DateTime time) {
  constexpr int64_t start_of_year_1 = -62'135'596'800;
  constexpr int64_t start_of_year_10000 = 253'402'300'800;
  if (time.unix_seconds < start_of_year_1 || time.unix_seconds >= start_of_year_10000)
    fail_invalid_time();
  return time;
}

/// None when the text does not end with a unit.
std::optional<int64_t> lookback_seconds(std::string_view text) {
  constexpr std::array<int64_t, 4> unit_seconds{1, 60, 3600, 86'400};
  constexpr int64_t longest = std::numeric_limits<int64_t>::max() / 1000;
  const size_t unit =
      text.empty() ? std::string_view::npos : std::string_view("smhd").find(text.back());
  if (unit == std::string_view::npos) return std::nullopt;
  const auto count = base::parse_integer<int64_t>(text.substr(0, text.size() - 1));
  if (!count || *count < 1 || *count > longest / unit_seconds[unit]) fail_invalid_time();
  return *count * unit_seconds[unit];
}

/// Fills in what ISO 8601 lets one leave out and RFC 3339 does not.
std::string as_rfc3339(std::string text) {
  constexpr size_t date_size = 10;
  constexpr size_t minutes_end = 16;
  if (text.size() == date_size) return text + "T00:00:00Z";
  std::ranges::replace(text, '_', 'T');
  if (text.size() >= minutes_end && text[minutes_end] != ':' && text[minutes_end] != '.')
    text.insert(minutes_end, ":00");

  const size_t offset = text.find_first_of("Zz+-", minutes_end);
  if (offset == std::string::npos) return text + "Z";
  if (text.size() == offset + 3) return text + ":00";
  return text.size() == offset + 5 ? text.insert(offset + 3, ":") : text;
}

Instant resolve(const std::string& text, base::DateTime reference) {
  if (const auto seconds = lookback_seconds(text)) {
    reference.unix_seconds -= *seconds;
    return {reference, within_years(reference).in_utc().to_string()};
  }
  try {
    return {within_years(base::DateTime::parse(as_rfc3339(text))), text};
  } catch (const base::Error&) {
    fail_invalid_time();
  }
}

} // namespace

QueryWindow parse_query_window(const QueryWindow& typed, base::DateTime now) {
  std::optional<Instant> end;
  if (typed.end) {
    end = resolve(*typed.end, now);
  } else if (typed.start && lookback_seconds(*typed.start)) {
    end = Instant{now, now.to_string()};
  }

  QueryWindow window{.end = end ? std::optional(end->text) : std::nullopt};
  if (!typed.start) return window;
  const Instant start = resolve(*typed.start, end ? end->time : now);
  if (end && start.time > end->time) {
    core::fail({core::ErrorCategory::usage, "mcp_query_window_invalid"},
               "--start must not be later than --end");
  }
  window.start = start.text;
  return window;
}

} // namespace corvane::mcp
