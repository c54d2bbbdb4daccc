#include "setup/python.h"

#include "base/directory.h"
#include "base/environment.h"
#include "base/error.h"
#include "base/path.h"
#include "base/text.h"

#include <algorithm>

namespace corvane::setup {

namespace {

bool is_number(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, base::is_ascii_digit);
}

/// Empty when `text` holds no more words.
std::string_view take_word(std::string_view& text) {
  constexpr std::string_view white_space = " \t\n\f\r";
  text.remove_prefix(std::min(text.find_first_not_of(white_space), text.size()));
  const std::string_view word = text.substr(0, text.find_first_of(white_space));
  text.remove_prefix(word.size());
  return word;
}

bool env_runs_python(std::string_view arguments) {
  constexpr std::string_view split_string = "--split-string=";
  for (auto word = take_word(arguments); !word.empty(); word = take_word(arguments)) {
    if (word == "-u" || word == "--unset" || word == "-C" || word == "--chdir") {
      take_word(arguments);
    } else if (word.starts_with("-S") && word.size() > 2) {
      arguments = word.substr(2);
    } else if (word.starts_with(split_string)) {
      arguments = word.substr(split_string.size());
    } else if (!word.starts_with('-') && !base::contains(word, '=')) {
      return is_python_interpreter(word);
    }
  }
  return false;
}

/// Nearest first; none when the working directory has been removed.
std::vector<std::string> working_directory_and_ancestors() {
  try {
    std::vector directories{base::current_directory()};
    while (!base::file_name(directories.back()).empty()) {
      directories.push_back(base::parent_path(directories.back()));
    }
    return directories;
  } catch (const base::SystemError&) {
    return {};
  }
}

} // namespace

bool is_python_interpreter(std::string_view path) {
  const std::string file_name = base::ascii_lower(base::file_name(path));
  std::string_view name = file_name;
  if (name.ends_with(".exe")) name.remove_suffix(4);
  if (name == "python" || name == "pythonw" || name == "pypy" || name == "pypy3") return true;

  constexpr std::string_view stem = "python";
  if (!name.starts_with(stem)) return false;
  name.remove_prefix(stem.size());
  if (name.ends_with('t')) name.remove_suffix(1); // a free-threaded build
  return std::ranges::all_of(base::split(name, '.'), is_number);
}

bool shebang_runs_python(std::string_view text) {
  if (!text.starts_with("#!")) return false;
  std::string_view line = text.substr(0, text.find('\n')).substr(2);
  const std::string_view program = take_word(line);
  return base::file_name(program) == "env" ? env_runs_python(line) : is_python_interpreter(program);
}

std::optional<std::string> first_existing_path(const std::vector<std::string>& candidates) {
  for (const std::string& candidate : candidates) {
    struct stat status{};
    if (::stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode)) return candidate;
  }
  return std::nullopt;
}

std::string discover_python_interpreter() {
  std::vector<std::string> candidates;
  for (const char* variable : {"VIRTUAL_ENV", "CONDA_PREFIX"}) {
    if (const auto prefix = base::nonempty_environment_variable(variable)) {
      candidates.push_back(base::join_path(*prefix, "bin/python"));
    }
  }
  for (const std::string& directory : working_directory_and_ancestors()) {
    candidates.push_back(base::join_path(directory, ".venv/bin/python"));
  }
  return first_existing_path(candidates).value_or("python3");
}

} // namespace corvane::setup
