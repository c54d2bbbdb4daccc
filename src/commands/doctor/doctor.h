#pragma once

#include "commands/context.h"

namespace corvane::commands {

args::Command doctor_status_command();
args::Command doctor_credentials_command();
args::Command doctor_repair_command();

/// `core::print_result`, failing with `doctor_output_invalid`.
void print_diagnostic(const Context& context, json::Ref diagnostic, std::string text);

} // namespace corvane::commands
