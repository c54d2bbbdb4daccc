#pragma once

// The two protections of the credentials file: its ignore rule and its owner-only mode. Failures
// are `Error`s.

#include "project/file_transaction.h"
#include "json/record.h"

#include <vector>

namespace corvane::project {

enum class Repair { project_gitignore, project_credential_permissions };
JSON_ENUM(Repair, "project_gitignore", "project_credential_permissions");

/// What the repair does, as an item of a list.
std::string_view describe(Repair repair);

struct ProtectionRepairPlan {
  DataDirectory directory;
  FileSnapshot credentials;
  std::optional<FileSnapshot> ignore;
  std::vector<Repair> repairs;
};

/// None when there is nothing to repair, which includes having no credentials file. It changes
/// nothing, and refuses a credentials file that is not valid.
std::optional<ProtectionRepairPlan> plan_protection_repair(const std::string& data_dir);

/// A repair that has finished stays when a later one fails.
void repair_project_protections(const ProtectionRepairPlan& plan);

} // namespace corvane::project
