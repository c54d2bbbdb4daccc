#include "args/suggestion.h"

#include "base/text.h"

#include <algorithm>
#include <vector>

namespace corvane::args {

namespace {

constexpr size_t longest_plausible_word = 64;

/// Insertions, deletions, replacements and swaps of neighbours.
size_t edit_distance(std::string_view from, std::string_view to) {
  std::vector distance(from.size() + 1, std::vector<size_t>(to.size() + 1));
  for (size_t i = 0; i <= from.size(); ++i) {
    for (size_t j = 0; j <= to.size(); ++j) {
      size_t& best = distance[i][j] = i + j;
      if (i == 0 || j == 0) continue;
      best = std::min({distance[i - 1][j] + 1, distance[i][j - 1] + 1,
                       distance[i - 1][j - 1] + (from[i - 1] == to[j - 1] ? 0 : 1)});
      if (i > 1 && j > 1 && from[i - 1] == to[j - 2] && from[i - 2] == to[j - 1]) {
        best = std::min(best, distance[i - 2][j - 2] + 1);
      }
    }
  }
  return distance.back().back();
}

} // namespace

std::optional<std::string_view> suggest(std::string_view word,
                                        std::span<const std::string_view> candidates) {
  if (word.size() > longest_plausible_word) return std::nullopt;
  const std::string typed = base::ascii_lower(base::trim_bytes(word, "-"));
  std::optional<std::string_view> closest;
  size_t distance_to_beat = (typed.size() + 1) / 3 + 1;
  for (const std::string_view candidate : candidates) {
    const std::string_view bare = base::trim_bytes(candidate, "-");
    const size_t distance =
        typed.size() > 1 && bare.starts_with(typed) ? 1 : edit_distance(typed, bare);
    if (distance >= distance_to_beat) continue;
    closest = candidate;
    distance_to_beat = distance;
  }
  return closest;
}

} // namespace corvane::args
