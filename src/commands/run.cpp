#include "commands/context.h"
#include "setup/launcher.h"

namespace corvane::commands {

namespace {

constexpr args::Argument python_option{
    .name = "--python",
    .value_name = "PYTHON",
    .help = "Python interpreter to use, in place of the one that is discovered",
    .path = true,
};

constexpr args::Argument no_summary_flag{
    .name = "--no-summary",
    .help = "Do not print the summary of what was instrumented",
};

constexpr args::Argument exclude_option{
    .name = "--exclude",
    .value_name = "PACKAGE",
    .help = "Package to leave uninstrumented; repeat it, or separate packages with commas",
    .repeatable = true,
    .comma_separated = true,
};

constexpr args::Argument module_option{
    .name = "-m",
    .value_name = "MODULE",
    .help = "Run a module; all that follows is passed to it",
    .ends_options = true,
};

constexpr args::Argument target_words{
    .name = "SCRIPT_OR_COMMAND",
    .help = "Python script or console command; all that follows is passed to it",
    .path = true,
    .trailing = true,
};

void run_instrumented(const Context& context) {
  if (!context.presentation.is_human()) {
    core::fail({ErrorCategory::usage, "run_output_unsupported"},
               "`corvane run` streams application output and only supports `--output human`");
  }
  const args::Matches& arguments = context.arguments;
  setup::launch_python({
      .python = arguments.value(python_option),
      .no_summary = arguments.has(no_summary_flag),
      .excluded_packages = arguments.values(exclude_option),
      .module = arguments.value(module_option),
      .words = arguments.values(target_words),
  });
}

} // namespace

args::Command run_command() {
  return {
      .name = "run",
      .about = "Run a Python program with automatic instrumentation",
      .long_after_help =
          R"(The interpreter is that of the active virtual or conda environment, else of the nearest `.venv`, else `python3`. Its environment must hold the Corvane Python package.

Examples:
  corvane run app.py --port 8000
  corvane run --exclude httpx,requests -m worker
  corvane run --python .venv/bin/python pytest -x)",
      .arguments = {python_option, no_summary_flag, exclude_option, module_option, target_words},
      .run = action(run_instrumented, Output::list),
  };
}

} // namespace corvane::commands
