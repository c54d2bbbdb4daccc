#pragma once

// The wizard's progress lines, which go to standard error.

#include <string>
#include <string_view>

namespace corvane::setup {

enum class SetupStepKind { pending, done, current, finished };

std::string render_setup_step(SetupStepKind kind, std::string_view label, std::string_view detail);
std::string render_choice_line(std::string_view title, std::string_view description);

void print_setup_step(SetupStepKind kind, std::string_view label, std::string_view detail);

} // namespace corvane::setup
