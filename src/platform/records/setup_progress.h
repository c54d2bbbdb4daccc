#pragma once

#include "platform/operation.h"

namespace corvane::platform {

enum class SetupTaskKind {
  instrumentation,
  infrastructure,
  hosts,
  docker,
  kubernetes,
  gateway,
  evals
};
JSON_ENUM(SetupTaskKind, "instrumentation", "infrastructure", "hosts", "docker", "kubernetes",
          "gateway", "evals");

struct CliProjectReadyReport {
  std::string cli_version;
};
JSON_RECORD(CliProjectReadyReport, cli_version);

struct CliSetupProgress {
  json::Nullable<std::string> cli_version;
  json::Nullable<base::DateTime> project_ready_at;
  base::Uuid setup_attempt_id;
  base::DateTime started_at;
  SetupTaskKind task;
};
JSON_RECORD(CliSetupProgress, cli_version, project_ready_at, setup_attempt_id, started_at, task);

constexpr Operation<CliProjectReadyReport, CliSetupProgress> report_project_ready{
    "POST", "/v1/projects/{}/setup-progress/{}/project-ready/"};

} // namespace corvane::platform
