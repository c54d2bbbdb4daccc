#pragma once

// What every command file needs: its declaration's types, and the context that its body is given.

#include "args/matches.h"
#include "config/target.h"
#include "core/confirmation.h"
#include "core/output.h"

#include <type_traits>

namespace corvane::commands {

using core::ErrorCategory;

/// A command's own arguments, and the global options already checked.
struct Context {
  const args::Matches& arguments;
  config::TargetOptions target;
  core::OutputPresentation presentation;
  core::Consent consent;
};

/// What a command prints, which decides whether it takes `--output jsonl`.
enum class Output {
  single,
  list, ///< can be printed one value a line, or has no envelope in any format
};

Context make_context(const args::Matches& arguments, Output output);
config::TargetOptions target_options(const args::Matches& arguments);

/// Turns a body into a command's `run`. The body returns nothing, or an exit status.
template <class Body> auto action(Body body, Output output = Output::single) {
  return [body = std::move(body), output](const args::Matches& arguments) -> int {
    const Context context = make_context(arguments, output);
    if constexpr (std::is_void_v<decltype(body(context))>) {
      body(context);
      return 0;
    } else {
      return body(context);
    }
  };
}

/// A command that lists this flag takes it as another spelling of `--output json`.
constexpr args::Argument legacy_json_flag{
    .name = "--json",
    .help = "Print JSON; the same as `--output json`",
    .inherited = true,
};

} // namespace corvane::commands
