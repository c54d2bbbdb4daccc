#include "platform/records/billing.h"
#include "commands/api/endpoint.h"

namespace corvane::commands {

namespace {

constexpr args::Argument period_offset_option{
    .name = "--period-offset",
    .value_name = "PERIOD_OFFSET",
    .help = "Billing period offset. Use 0 for current, -1 for previous",
    .integer = args::IntegerRange{INT32_MIN, INT32_MAX}};

base::FormFields billing_query(const args::Matches& arguments) {
  if (const auto offset = arguments.value(period_offset_option)) return {{"periodOffset", *offset}};
  return {};
}

} // namespace

args::Command api_billing_command() {
  return {
      .name = "billing",
      .about = "Work with billing",
      .after_help = "Browser sign-in cannot grant `organization:payment`. Set `CORVANE_API_KEY` "
                    "with that scope, then run `corvane --beta api billing usage`.",
      .annotation = ApiGroup{.admin_scope = platform::ApiKeyScope::organization_payment},
      .subcommands = args::commands(
          expose(platform::get_billing_usage,
                 {"usage", "Get billing usage", {period_offset_option}, billing_query})),
  };
}

} // namespace corvane::commands
