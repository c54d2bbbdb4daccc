#pragma once

#include "args/command.h"

#include <string>

namespace corvane::args {

struct HelpStyle {
  /// The long form also explains each choice, and ends with `long_after_help`.
  bool long_form = false;
  size_t width = 0; ///< 0 leaves lines as long as they are
  bool color = false;
  /// Applied to each declared text before it is wrapped.
  std::string (*rewrite)(std::string_view) = [](std::string_view text) {
    return std::string(text);
  };
};

std::string render_help(const CommandPath& path, const HelpStyle& style);

/// "corvane api dashboards <PROJECT_ID> get [OPTIONS] <DASHBOARD_ID>".
std::string usage_of(const CommandPath& path);

/// "corvane api dashboards get".
std::string name_of(const CommandPath& path);

/// "--json <JSON>", "<NAME>" or "[NAME]".
std::string spelling_of(const Argument& argument);

} // namespace corvane::args
