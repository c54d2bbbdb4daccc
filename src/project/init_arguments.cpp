#include "project/init_arguments.h"

#include "config/names.h"
#include "core/errors.h"

#include <algorithm>

namespace corvane::project {

namespace {

constexpr auto usage = core::ErrorCategory::usage;

void check_permissions(const std::vector<TokenPermission>& permissions) {
  if (std::ranges::count(permissions, TokenPermission::query) > 0) {
    core::fail({usage, "init_query_permission_unsupported"},
               "query tokens are not SDK write credentials; initialize with `--permission send`, "
               "then run `corvane token read` when a read key is needed");
  }
  for (const TokenPermission permission : permissions) {
    if (permission == TokenPermission::send) continue;
    core::fail({usage, "init_permission_unsupported"},
               R"("{}" tokens are coming soon; only "send" is supported by project )"
               "initialization today",
               permission == TokenPermission::gateway ? "use AI gateway"
                                                      : "use prompts and managed variables");
  }
  if (permissions.size() > 1) {
    core::fail({usage, "init_permission_multiple"},
               R"(a project token holds a single permission today: pass only "send")");
  }
}

void check_nothing_is_left_to_ask(const InitArgs& args) {
  if (!args.mode) {
    core::fail({usage, "init_mode_required"},
               "input is disabled: choose `corvane init new` or `corvane init use`");
  }
  if (args.permissions.empty()) {
    core::fail({usage, "init_permission_required"}, "input is disabled: pass --permission send");
  }
  if (!args.name) {
    core::fail({usage, "init_project_required"}, "input is disabled: pass --name <project-name>");
  }
}

} // namespace

void check_init_arguments(const InitArgs& args, bool no_input) {
  check_permissions(args.permissions);
  if (no_input) check_nothing_is_left_to_ask(args);
  if (!args.name) return;
  core::with_code({usage, "initialization_failed"},
                  [&] { config::validate_project_name(*args.name); });
}

InitArgs init_args_for_setup(std::optional<std::string> name) {
  return {.mode = InitMode::use_existing,
          .name = std::move(name),
          .permissions = {TokenPermission::send}};
}

} // namespace corvane::project
