#include "collector/policy.h"

#include "base/text.h"
#include "collector/confirmation.h"
#include "core/errors.h"
#include "terminal/picker.h"

namespace corvane::collector {

namespace {

using core::ErrorCategory;
using Policies = std::vector<CollectorPolicy>;

std::string join_policy_labels(const Policies& policies) {
  std::vector<std::string_view> names;
  for (const CollectorPolicy& policy : policies) names.push_back(policy.name);
  return base::join(names, ", ");
}

[[noreturn]] void fail_policy_required(std::string_view reason, const Policies& policies) {
  core::fail({ErrorCategory::usage, "collector_policy_required"},
             "{}; pass --policy with one of: {}", reason, join_policy_labels(policies));
}

const CollectorPolicy& find_policy(const Policies& policies, const std::string& wanted,
                                   std::string_view project) {
  std::vector<std::string> ids_with_that_name;
  for (const CollectorPolicy& policy : policies) {
    std::string id = policy.id.to_string();
    if (id == wanted) return policy;
    if (policy.name == wanted) ids_with_that_name.push_back(std::move(id));
  }
  if (ids_with_that_name.empty()) {
    core::fail({ErrorCategory::usage, "collector_policy_unknown"},
               "project {} has no Collector policy named {}; choose one of: {}", project, wanted,
               join_policy_labels(policies));
  }
  if (ids_with_that_name.size() > 1) {
    core::fail(
        {ErrorCategory::usage, "collector_policy_ambiguous"},
        "more than one Collector policy is named {}; pass --policy with one of these IDs: {}",
        wanted, base::join(ids_with_that_name, ", "));
  }
  return *std::ranges::find(policies, wanted, &CollectorPolicy::name);
}

terminal::PickerOutcome show_picker(const Policies& policies) {
  std::vector<terminal::PickerItem> items;
  for (const CollectorPolicy& policy : policies) {
    items.push_back({policy.name, fmt::format("revision {}", policy.revision)});
  }
  try {
    return terminal::pick_from_list("Which Collector policy should this host run?", items);
  } catch (const base::Error&) {
    core::fail({ErrorCategory::application, "collector_policy_picker_failed"},
               "the Collector policy picker failed; pass --policy instead");
  }
}

const CollectorPolicy& pick_policy(const Policies& policies) {
  using Kind = terminal::PickerOutcome::Kind;
  const auto [kind, index] = show_picker(policies);
  if (kind == Kind::cancelled) fail_install_declined();
  if (kind == Kind::not_a_terminal) {
    fail_policy_required("no terminal is available to pick a Collector policy", policies);
  }
  return policies[index];
}

} // namespace

CollectorPolicy choose_collector_policy(const Policies& policies,
                                        const std::optional<std::string>& wanted, bool no_input,
                                        std::string_view project) {
  if (policies.empty()) {
    core::fail({ErrorCategory::application, "collector_policy_missing"},
               "project {} has no Collector policies; create one on its Fleet page in Corvane, "
               "then run this again",
               project);
  }
  if (wanted) return find_policy(policies, *wanted, project);
  if (policies.size() == 1) return policies.front();
  if (no_input) fail_policy_required("--no-input forbids the policy picker", policies);
  return pick_policy(policies);
}

} // namespace corvane::collector
