#include "base/text.h"

#include <algorithm>

namespace corvane::base {

std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = ascii_lower(c);
  return lower;
}

bool equals_ignoring_ascii_case(std::string_view left, std::string_view right) {
  return std::ranges::equal(left, right,
                            [](char a, char b) { return ascii_lower(a) == ascii_lower(b); });
}

bool is_visible_ascii(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return c >= '!' && c <= '~'; });
}

std::string_view trim_bytes(std::string_view text, std::string_view bytes) {
  text.remove_prefix(std::min(text.find_first_not_of(bytes), text.size()));
  return trim_trailing_bytes(text, bytes);
}

std::string_view trim_trailing_bytes(std::string_view text, std::string_view bytes) {
  return text.substr(0, text.find_last_not_of(bytes) + 1);
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  while (true) {
    const size_t end = text.find(separator);
    pieces.push_back(text.substr(0, end));
    if (end == std::string_view::npos) return pieces;
    text.remove_prefix(end + 1);
  }
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string replaced;
  for (size_t found = 0; (found = text.find(from)) != std::string_view::npos;) {
    replaced.append(text.substr(0, found)).append(to);
    text.remove_prefix(found + from.size());
  }
  return replaced.append(text);
}

size_t edit_distance(std::string_view from, std::string_view to) {
  std::vector distance(from.size() + 1, std::vector<size_t>(to.size() + 1));
  for (size_t i = 0; i <= from.size(); ++i) {
    for (size_t j = 0; j <= to.size(); ++j) {
      size_t& best = distance[i][j] = i + j;
      if (i == 0 || j == 0) continue;
      best = std::min({distance[i - 1][j] + 1, distance[i][j - 1] + 1,
                       distance[i - 1][j - 1] + (from[i - 1] == to[j - 1] ? 0 : 1)});
      // A swap of the nearest crosswise matches, with whatever lies between them edited too.
      const size_t k = from.substr(0, i - 1).rfind(to[j - 1]);
      const size_t l = to.substr(0, j - 1).rfind(from[i - 1]);
      if (k != std::string_view::npos && l != std::string_view::npos) {
        best = std::min(best, distance[k][l] + (i - k - 2) + 1 + (j - l - 2));
      }
    }
  }
  return distance.back().back();
}

std::string ascii_upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = is_ascii_lower(c) ? static_cast<char>(c - 32) : c;
  return upper;
}

} // namespace corvane::base
