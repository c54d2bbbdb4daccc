#pragma once

#include "agents/discovery.h"
#include "setup/prompts.h"

namespace corvane::setup {

struct WizardOptions {
  SetupRequest request;
  std::optional<agents::CodingAgent> agent;
  bool no_input;
  bool open_project;
};

/// Connects the directory, and hands the rest to a coding agent, the clipboard or the browser.
void run_wizard(const WizardOptions& options);

} // namespace corvane::setup
