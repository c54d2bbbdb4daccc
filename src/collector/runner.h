#pragma once

// Carries out install steps, as root. Commands keep the controlling terminal, on which sudo asks
// for its password, and what they print goes to standard error.

#include "base/process.h"
#include "collector/plan.h"

namespace corvane::collector {

constexpr const char* enrollment_token_variable = "CORVANE_COLLECTOR_ENROLLMENT_TOKEN";

/// How every child of the installer starts: with nothing on its standard input, and without the
/// enrollment token, which a package manager would hand on to the scripts of every package.
base::ProcessOptions installer_process(const Words& words);

/// Says on standard error that a step starts, if the output is for people.
void announce_step(const InstallPlan& plan, std::string_view text);

/// The secret goes to the command's standard input, and nowhere else. Fails with
/// `collector_download_failed` or `collector_install_failed`.
void run_install_step(const InstallPlan& plan, const InstallStep& step,
                      std::optional<std::string_view> secret = std::nullopt);

/// Runs the plan's own steps, up to the first that fails.
void run_install_steps(const InstallPlan& plan);

} // namespace corvane::collector
