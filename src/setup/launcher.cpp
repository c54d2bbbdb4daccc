#include "setup/launcher.h"

#include "base/executables.h"
#include "base/process.h"
#include "base/text.h"
#include "core/errors.h"
#include "setup/python.h"

#include <fcntl.h>
#include <unistd.h>

namespace corvane::setup {

namespace {

using core::ErrorCategory;

bool is_python_script(const std::string& path) {
  constexpr size_t longest_first_line = 4096;
  const base::Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  return file && shebang_runs_python(base::read_up_to(file.get(), longest_first_line));
}

/// The launcher runs files, so a console command such as `pytest` becomes the path of its script.
std::string resolve_target(const std::string& word) {
  if (word.starts_with('-') || first_existing_path({word})) return word;

  const auto command = base::contains(word, '/')
                           ? std::nullopt
                           : first_existing_path(base::candidates_on_path(word));
  if (command && is_python_script(*command)) return *command;
  if (command) {
    core::fail({ErrorCategory::usage, "run_target_invalid"},
               "{} is not a Python console command: its `#!` line does not run Python", *command);
  }
  if (::access(word.c_str(), F_OK) == 0) return word; // Python also runs directories and pipes
  core::fail({ErrorCategory::usage, "run_target_invalid"},
             "`{}` is neither a file nor a command on PATH", word);
}

void take_leading_interpreter(LaunchRequest& request) {
  if (request.module || request.words.empty() || !is_python_interpreter(request.words[0])) return;
  if (request.python) {
    core::fail({ErrorCategory::usage, "run_python_conflict"},
               "specify the interpreter either with `--python` or as the first command argument, "
               "not both");
  }
  request.python = request.words[0];
  request.words.erase(request.words.begin());
}

std::vector<std::string> target_of(const LaunchRequest& request) {
  std::vector<std::string> target = request.words;
  if (request.module) {
    target.insert(target.begin(), {"-m", *request.module});
  } else if (target.empty()) {
    core::fail({ErrorCategory::usage, "run_target_missing"},
               "provide a Python script or console command, or use `-m MODULE`");
  } else {
    target[0] = resolve_target(target[0]);
  }
  return target;
}

std::vector<std::string> launcher_arguments(const LaunchRequest& request) {
  std::vector<std::string> arguments{"-m", "corvane", "run"};
  if (request.no_summary) arguments.emplace_back("--no-summary");
  for (const std::string& package : request.excluded_packages) {
    arguments.insert(arguments.end(), {"--exclude", package});
  }
  for (std::string& word : target_of(request)) arguments.push_back(std::move(word));
  return arguments;
}

} // namespace

void launch_python(LaunchRequest request) {
  take_leading_interpreter(request);
  const base::ProcessOptions process{
      .program = request.python ? *request.python : discover_python_interpreter(),
      .arguments = launcher_arguments(request),
  };
  try {
    base::replace_process(process);
  } catch (const base::Error& error) {
    core::fail({ErrorCategory::application, "run_launch_failed"},
               "failed to start the Python interpreter {}: {}; activate a virtual environment or "
               "pass `--python`",
               process.program, error.chain());
  }
}

} // namespace corvane::setup
