#include "base/semantic_version.h"

#include "base/text.h"

#include <algorithm>

namespace corvane::base {

namespace {

bool is_identifier(std::string_view text) {
  return !text.empty() &&
         std::ranges::all_of(text, [](char c) { return is_ascii_alphanumeric(c) || c == '-'; });
}

bool is_numeric(std::string_view text) { return std::ranges::all_of(text, is_ascii_digit); }

bool is_ordered_identifier(std::string_view text) {
  return is_identifier(text) && !(is_numeric(text) && text.size() > 1 && text.starts_with('0'));
}

/// Cuts `text` at `mark`, and returns the dot-separated identifiers that followed it.
std::vector<std::string_view> take_identifiers(std::string_view& text, char mark) {
  const size_t position = text.find(mark);
  if (position == std::string_view::npos) return {};
  auto identifiers = split(text.substr(position + 1), '.');
  text = text.substr(0, position);
  return identifiers;
}

std::strong_ordering compare_identifiers(std::string_view left, std::string_view right) {
  if (is_numeric(left) != is_numeric(right)) return is_numeric(right) <=> is_numeric(left);
  if (is_numeric(left) && left.size() != right.size()) return left.size() <=> right.size();
  return left <=> right;
}

} // namespace

std::optional<SemanticVersion> SemanticVersion::parse(std::string_view text) {
  const auto build = take_identifiers(text, '+');
  const auto prerelease = take_identifiers(text, '-');
  const auto numbers = split(text, '.');
  SemanticVersion version{.prerelease = {prerelease.begin(), prerelease.end()}};
  if (numbers.size() != version.numbers.size() || !std::ranges::all_of(build, is_identifier) ||
      !std::ranges::all_of(prerelease, is_ordered_identifier)) {
    return std::nullopt;
  }
  for (size_t i = 0; i < numbers.size(); ++i) {
    const auto number = parse_integer<uint64_t>(numbers[i]);
    if (!number || !is_ordered_identifier(numbers[i])) return std::nullopt;
    version.numbers[i] = *number;
  }
  return version;
}

std::strong_ordering SemanticVersion::operator<=>(const SemanticVersion& other) const {
  if (numbers != other.numbers) return numbers <=> other.numbers;
  if (prerelease.empty() || other.prerelease.empty()) {
    return prerelease.empty() <=> other.prerelease.empty();
  }
  return std::lexicographical_compare_three_way(prerelease.begin(), prerelease.end(),
                                                other.prerelease.begin(), other.prerelease.end(),
                                                compare_identifiers);
}

} // namespace corvane::base
