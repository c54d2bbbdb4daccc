#include "terminal/picker.h"

#include "base/descriptor.h"
#include "base/error.h"
#include "base/unicode.h"
#include "terminal/keyboard.h"
#include "terminal/style.h"

#include <unistd.h>

#include <optional>

namespace corvane::terminal {

namespace {

using Items = std::vector<PickerItem>;

constexpr std::string_view erase_frame = "\x1b[1G\x1b[J";
constexpr std::string_view footer = "  ↑/↓ navigate · Enter select · Esc cancel";

// A row that wrapped would throw off the count of lines by which the cursor goes back up.
constexpr std::string_view wrapping_off = "\x1b[?7l";
constexpr std::string_view wrapping_on = "\x1b[?7h";

size_t next_selectable_index(const Items& items, size_t start, int direction) {
  if (direction == 0 && items[start].enabled) return start;
  const size_t step = direction < 0 ? items.size() - 1 : 1;
  for (size_t moves = 1; moves <= items.size(); ++moves) {
    const size_t index = (start + moves * step) % items.size();
    if (items[index].enabled) return index;
  }
  return start;
}

size_t highlight_after(Key key, const Items& items, size_t current) {
  if (key.kind == Key::Kind::up || key.character == 'k') {
    return next_selectable_index(items, current, -1);
  }
  if (key.kind == Key::Kind::down || key.character == 'j') {
    return next_selectable_index(items, current, +1);
  }
  if (key.character < '1' || key.character > '9') return current;
  const auto row = static_cast<size_t>(key.character - '1');
  return row < items.size() && items[row].enabled ? row : current;
}

/// Made terminal-safe, with the labels padded to one width.
Items prepared_for_display(Items items) {
  size_t label_width = 0;
  for (PickerItem& item : items) {
    for (std::string* text : {&item.label, &item.detail, &item.note}) {
      *text = base::terminal_safe_escape(*text);
    }
    label_width = std::max(label_width, item.label.size());
  }
  for (PickerItem& item : items) {
    item.label.append(label_width - base::count_characters(item.label), ' ');
  }
  return items;
}

/// One line of a frame, cut to the terminal's width: with wrapping off, a longer line would have
/// its last column overwritten by each character that does not fit.
class Line {
public:
  Line(size_t columns, bool styled) : room_(columns == 0 ? SIZE_MAX : columns), styled_(styled) {}

  Line& add(std::string_view text, std::optional<Style> style = std::nullopt) {
    std::string shown(base::first_columns(text, room_));
    if (shown.size() < text.size() && room_ > 0) {
      shown = fmt::format("{}{}", base::first_columns(text, room_ - 1), ellipsis);
    }
    if (shown.empty()) return *this;
    room_ -= base::display_width(shown);
    text_ += style ? paint(shown, *style, styled_) : shown;
    return *this;
  }

  const std::string& text() const { return text_; }

private:
  static constexpr std::string_view ellipsis = "…";

  size_t room_;
  bool styled_;
  std::string text_;
};

std::string render_row(const PickerItem& item, bool highlighted, size_t columns, bool styled) {
  Line line(columns, styled);
  if (item.enabled && highlighted) {
    line.add("  ").add("›", bold_accent).add(" ").add(item.label, bold_accent);
    return line.add("  ").add(item.detail, accent).text();
  }
  line.add("    ")
      .add(item.label, item.enabled ? std::nullopt : std::optional(dim))
      .add("  ")
      .add(item.detail, dim);
  if (!item.enabled && !item.note.empty()) {
    line.add("  ").add("[" + item.note + "]", Style{.dim = true, .color = Color::red});
  }
  return line.text();
}

/// Ends with the cursor where it began, so that the next frame overwrites this one.
std::string render_picker(std::string_view title, const Items& items, size_t highlight,
                          bool styled) {
  const size_t columns = terminal_width(STDERR_FILENO);
  std::string frame =
      fmt::format("{}{}\r\n{}\r\n", wrapping_off, erase_frame,
                  Line(columns, styled).add(base::terminal_safe_escape(title), bold).text());
  for (size_t i = 0; i < items.size(); ++i) {
    frame += render_row(items[i], i == highlight, columns, styled) + "\r\n";
  }
  return frame + fmt::format("\r\n{}\r\x1b[{}F{}", Line(columns, styled).add(footer, dim).text(),
                             std::min<size_t>(items.size() + 3, 65535), wrapping_on);
}

PickerOutcome await_choice(std::string_view title, const Items& items, bool styled) {
  size_t highlight = next_selectable_index(items, 0, 0);
  while (true) {
    base::write_all(STDERR_FILENO, render_picker(title, items, highlight, styled));
    const Key key = read_key();
    if (key.kind == Key::Kind::enter && items[highlight].enabled) {
      return {PickerOutcome::Kind::selected, highlight};
    }
    if (key.kind == Key::Kind::escape || key.kind == Key::Kind::interrupt || key.character == 'q') {
      return {PickerOutcome::Kind::cancelled};
    }
    highlight = highlight_after(key, items, highlight);
  }
}

} // namespace

PickerOutcome pick_from_list(std::string_view title, const Items& items) {
  if (items.empty()) throw base::Error("nothing to select from");
  if (!stdin_is_terminal() || !stderr_is_terminal()) return {PickerOutcome::Kind::not_a_terminal};

  const bool styled = stderr_colour_enabled();
  const RawMode raw_mode;
  const PickerOutcome outcome = await_choice(title, prepared_for_display(items), styled);
  base::write_all(STDERR_FILENO, fmt::format("{}{}", erase_frame, styled ? reset_sequence : ""));
  return outcome;
}

} // namespace corvane::terminal
