#pragma once

// `collector install`. Each of its three modes describes its work as a list of steps, and a dry run
// prints the very steps that a real run carries out. Nothing is rolled back after a failure; every
// step can be repeated, so the cure is to run the command again.

#include "collector/steps.h"
#include "config/target.h"
#include "core/confirmation.h"

#include <chrono>

namespace corvane::collector {

struct InstallOptions {
  std::optional<std::string> project;
  std::optional<std::string> policy;
  std::optional<std::string> name;
  std::string environment;
  std::chrono::seconds wait;
  bool unmanaged;
  std::optional<std::string> config_path;
  std::optional<std::string> endpoint;
  bool token_stdin;
  bool dry_run;
  std::string repo_url;
  EnrollOptions enroll;

  config::TargetOptions target;
  core::Consent consent;
  bool human; ///< whether to tell of the progress on standard error
};

/// What was done, or under `dry_run` what would be.
struct InstallReport {
  json::Object data;
  std::string text; ///< terminal-safe
};

InstallReport install_collector(const InstallOptions& options);

} // namespace corvane::collector
