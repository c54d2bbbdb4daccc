#include "commands/context.h"

#include "commands/global_options.h"

namespace corvane::commands {

Context make_context(const args::Matches& arguments, Output output) {
  return {
      .arguments = arguments,
      .target = target_options(arguments),
      .presentation =
          core::resolve_presentation(arguments.optional_choice<core::OutputFormat>(global::output),
                                     arguments.has(legacy_json_flag), output != Output::single),
      .consent = {.yes = arguments.has(global::yes), .no_input = arguments.has(global::no_input)},
  };
}

config::TargetOptions target_options(const args::Matches& arguments) {
  return {
      .base_url = arguments.value(global::base_url),
      .region = config::Region::from_code(arguments.value(global::region).value_or("")),
      .organization = arguments.value(global::organization),
  };
}

} // namespace corvane::commands
