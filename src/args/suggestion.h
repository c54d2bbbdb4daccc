#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace corvane::args {

/// The candidate that `word` is most likely a mistyping or the beginning of, if any is close.
std::optional<std::string_view> suggest(std::string_view word,
                                        std::span<const std::string_view> candidates);

} // namespace corvane::args
