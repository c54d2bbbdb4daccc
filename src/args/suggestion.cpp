#include "args/suggestion.h"

#include "base/text.h"

namespace corvane::args {

namespace {

constexpr size_t longest_plausible_word = 64;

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
        typed.size() > 1 && bare.starts_with(typed) ? 1 : base::edit_distance(typed, bare);
    if (distance >= distance_to_beat) continue;
    closest = candidate;
    distance_to_beat = distance;
  }
  return closest;
}

} // namespace corvane::args
