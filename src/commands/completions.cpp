#include "args/completion.h"
#include "base/directory.h"
#include "base/environment.h"
#include "base/files.h"
#include "base/path.h"
#include "commands/context.h"
#include "core/command_name.h"

namespace corvane::commands {

namespace {

using args::Shell;

constexpr std::array<args::Choice, 5> shells{
    {{"bash"}, {"zsh"}, {"fish"}, {"powershell"}, {"elvish"}}};

constexpr args::Argument shell_argument{
    .name = "SHELL",
    .help = "Shell to write the script for",
    .choices = shells,
    .required = true,
};

constexpr args::Argument install_flag{
    .name = "--install",
    .help = "Save the script in the completion directory of bash-completion, zsh or fish",
};

std::string installed_path(Shell shell) {
  if (shell == Shell::powershell || shell == Shell::elvish) {
    core::fail(
        {ErrorCategory::usage, "completion_install_failed"},
        "--install supports bash, zsh and fish; for this shell, load the printed script from "
        "its start-up file");
  }
  const auto directory =
      shell == Shell::fish ? base::user_config_directory() : base::user_data_directory();
  if (!directory) throw base::Error("could not determine the user's home directory");

  const std::string_view name = core::display_command_name();
  return base::join_path(*directory,
                         shell == Shell::bash  ? fmt::format("bash-completion/completions/{}", name)
                         : shell == Shell::zsh ? fmt::format("zsh/site-functions/_{}", name)
                                               : fmt::format("fish/completions/{}.fish", name));
}

/// Returns the script's path.
std::string install(Shell shell, const std::string& script) {
  std::string path = installed_path(shell);
  base::with_context(fmt::format("failed to write {}", path), [&] {
    base::create_directories(base::parent_path(path));
    base::replace_file_atomically(path, script + "\n", base::ReplacementMode::permissive);
  });
  return path;
}

std::string advice(Shell shell, std::string_view directory) {
  if (shell == Shell::zsh) {
    return fmt::format("Add {} to `fpath` before `compinit` runs, then start a new shell.",
                       directory);
  }
  if (shell == Shell::bash) {
    return "Start a new shell to use them. Bash reads them only with the `bash-completion` "
           "package.";
  }
  return "Start a new shell to use them.";
}

std::string describe_installation(Shell shell, std::string_view shell_name,
                                  const std::string& path) {
  const std::string shown = core::terminal_safe(path).text;
  return fmt::format("Installed {} completions at {}\n{}", shell_name, shown,
                     advice(shell, base::parent_path(shown)));
}

void write_completions(const Context& context) {
  const auto shell = context.arguments.choice<Shell>(shell_argument);
  const std::string& shell_name = context.arguments.text(shell_argument);
  const std::string script = args::completion_script(*context.arguments.path().front(), shell);
  if (!context.arguments.has(install_flag)) {
    return core::print_result(context.presentation,
                              json::Object{{"script", script}, {"shell", shell_name}}, script);
  }

  const std::string path =
      core::with_code({ErrorCategory::application, "completion_install_failed"},
                      [&] { return install(shell, script); });
  core::print_result(context.presentation, json::Object{{"path", path}, {"shell", shell_name}},
                     describe_installation(shell, shell_name, path));
}

} // namespace

args::Command completions_command() {
  return {
      .name = "completions",
      .about = "Print or install a shell completion script",
      .long_after_help =
          R"(No start-up file of your shell is edited. Bash reads an installed script only with the `bash-completion` package.

Examples:
  corvane completions bash --install
  corvane completions fish | source
  corvane completions powershell | Out-String | Invoke-Expression)",
      .arguments = {shell_argument, install_flag},
      .run = action(write_completions),
  };
}

} // namespace corvane::commands
