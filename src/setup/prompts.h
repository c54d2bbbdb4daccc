#pragma once

// What a coding agent is told to do.

#include "config/target.h"
#include "project/credentials_file.h"
#include "setup/skills.h"

namespace corvane::setup {

struct SetupRequest {
  config::TargetOptions target;
  std::optional<std::string> project;
  std::optional<std::string> task;
};

/// Checks `--project` and `--task`, which end up in prompts.
void check_setup_request(const SetupRequest& request);

/// The task of an agent that has to sign in and connect the directory itself.
std::string unprepared_setup_task(const SetupRequest& request);

/// The task of an agent in a directory that is connected.
std::string setup_handoff_task(const project::LocalProjectTarget& project,
                               const std::optional<std::string>& task);

/// `text`, followed by how to report progress when the platform's onboarding started this run.
std::string onboarding_progress_instruction(std::string text,
                                            const std::optional<std::string>& task);

/// The task and the whole guide, for an agent that we do not start.
std::string build_setup_handoff_prompt(const SetupGuide& guide, std::string_view task_text,
                                       const std::string& executable);

/// For an agent that we start: it is told to fetch its instructions by running us with `words`.
std::string build_launch_prompt(std::string_view task_text, const std::string& executable,
                                std::string_view words);

} // namespace corvane::setup
