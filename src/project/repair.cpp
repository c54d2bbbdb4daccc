#include "project/repair.h"

#include "base/directory.h"
#include "project/credentials_file.h"
#include "project/ignore_rules.h"

#include <fcntl.h>

namespace corvane::project {

namespace {

using base::Error;
using base::with_context;

bool is_open_to_others(const DataDirectory& directory) {
  const mode_t mode =
      with_context("failed to inspect " + credentials_file.path_in(directory.path), [&] {
        return base::mode_beneath(directory.descriptor, std::string(credentials_file.name));
      });
  return (mode & (S_IRWXG | S_IRWXO)) != 0;
}

void restore_ignore_rules(const ProtectionRepairPlan& plan) {
  if (!plan.ignore) {
    return create_missing_project_file(plan.directory, ignore_file, generated_ignore_block);
  }
  const std::string merged = merge_project_gitignore(plan.ignore->bytes);
  if (!apply_project_file_cleanup(plan.directory, *plan.ignore, merged)) {
    throw changed_since_plan_error(ignore_file.path_in(plan.directory.path));
  }
}

/// The mode is set through the descriptor whose bytes were compared, so on no other file.
void restrict_credentials(const ProtectionRepairPlan& plan) {
  const std::string path = credentials_file.path_in(plan.directory.path);
  const base::Descriptor file = with_context(fmt::format("failed to open {} safely", path), [&] {
    return base::open_file_beneath(plan.directory.descriptor, std::string(credentials_file.name),
                                   O_RDONLY | O_NONBLOCK);
  });
  const std::string bytes = with_context("failed to read " + path, [&] {
    return base::read_up_to(file.get(), credentials_file.limit + 1);
  });
  if (bytes.size() > credentials_file.limit) {
    throw Error("{} exceeds the {}-byte local file limit", path, credentials_file.limit);
  }
  if (bytes != plan.credentials.bytes) {
    throw Error("{} changed after protection repair was planned; inspect it and retry", path);
  }
  with_context(fmt::format("failed to restrict {} permissions", path),
               [&] { base::check_system_call(::fchmod(file.get(), 0600)); });
}

} // namespace

std::string_view describe(Repair repair) {
  return repair == Repair::project_gitignore ? "restore the generated `.gitignore` protection"
                                             : "restrict the credential file to its owner";
}

std::optional<ProtectionRepairPlan> plan_protection_repair(const std::string& data_dir) {
  auto directory = open_project_data_dir(data_dir);
  auto credentials = directory ? take_snapshot(*directory, credentials_file) : std::nullopt;
  if (!credentials) return std::nullopt;
  parse_project_url(parse_credentials_file(credentials->bytes, data_dir));

  auto ignore = take_snapshot(*directory, ignore_file);
  std::vector<Repair> repairs;
  if (!ignore || !ignores_credentials(ignore->bytes)) repairs.push_back(Repair::project_gitignore);
  if (is_open_to_others(*directory)) repairs.push_back(Repair::project_credential_permissions);
  if (repairs.empty()) return std::nullopt;
  return ProtectionRepairPlan{std::move(*directory), std::move(*credentials), std::move(ignore),
                              std::move(repairs)};
}

void repair_project_protections(const ProtectionRepairPlan& plan) {
  check_unchanged_since_plan(plan.directory, plan.credentials);
  for (const Repair repair : plan.repairs) {
    repair == Repair::project_gitignore ? restore_ignore_rules(plan) : restrict_credentials(plan);
  }
}

} // namespace corvane::project
