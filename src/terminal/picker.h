#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvane::terminal {

struct PickerItem {
  std::string label;
  std::string detail = {};
  std::string note = {}; ///< shown after a row that cannot be chosen
  bool enabled = true;
};

struct PickerOutcome {
  enum class Kind { selected, cancelled, not_a_terminal };

  Kind kind;
  size_t index = 0; ///< of the selected item
};

/// Lets the user choose a row with the keyboard. It draws on standard error, makes every text
/// terminal-safe, and leaves no trace. Whether prompting is allowed is the caller's business.
PickerOutcome pick_from_list(std::string_view title, const std::vector<PickerItem>& items);

} // namespace corvane::terminal
