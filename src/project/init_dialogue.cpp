#include "project/init_dialogue.h"

#include "base/unicode.h"
#include "config/names.h"
#include "core/confirmation.h"
#include "core/output.h"
#include "terminal/picker.h"
#include "terminal/style.h"

namespace corvane::project {

namespace {

using base::Error;
using terminal::PickerItem;
using Outcome = terminal::PickerOutcome::Kind;

constexpr size_t answer_limit = 8192;
constexpr std::string_view name_question = "Project name: ";

void require_terminal() {
  if (!terminal::stdin_is_terminal()) throw Error("not a terminal: pass --name <project-name>");
}

std::string read_answer(std::string_view question) {
  const std::string line = base::with_context(
      "failed to read from stdin", [&] { return core::read_answer(question, answer_limit); });
  if (line.empty()) throw Error("project name input closed");
  return std::string(base::trim(line));
}

/// An index into the projects and then `extra_rows`; none when the picker was cancelled.
std::optional<size_t> pick_project(const std::vector<ProjectListingEntry>& listing,
                                   const std::vector<PickerItem>& extra_rows = {}) {
  require_terminal();
  std::vector<PickerItem> rows;
  for (const auto& entry : listing) {
    rows.push_back({entry.project_name, entry.description.value_or("")});
  }
  rows.insert(rows.end(), extra_rows.begin(), extra_rows.end());

  const auto outcome = terminal::pick_from_list("Select a project", rows);
  if (outcome.kind == Outcome::not_a_terminal) {
    throw Error("project selection requires a terminal; pass --name");
  }
  return outcome.kind == Outcome::selected ? std::optional(outcome.index) : std::nullopt;
}

} // namespace

InitMode ask_init_mode() {
  const auto outcome =
      terminal::pick_from_list("How do you want to initialize this directory?",
                               {{"Use an existing project"}, {"Create a new project"}});
  if (outcome.kind == Outcome::cancelled) throw Error("cancelled");
  if (outcome.kind == Outcome::not_a_terminal) {
    throw Error("not a terminal: run `corvane init new` or `corvane init use` (with --name "
                "<project-name>)");
  }
  const bool use_existing = outcome.index == 0;
  core::print_stderr(terminal::labeled_line("Initialize", use_existing ? "use an existing project"
                                                                       : "create a new project"));
  return use_existing ? InitMode::use_existing : InitMode::create_new;
}

std::string ask_project_name() {
  require_terminal();
  while (true) {
    core::print_stderr(name_question);
    std::string name = read_answer(name_question);
    if (name.empty()) continue;
    try {
      config::validate_project_name(name);
      return name;
    } catch (const Error& error) {
      core::print_stderr_line(error.chain());
    }
  }
}

ProjectListingEntry ask_for_project(const std::vector<ProjectListingEntry>& listing) {
  const auto index = pick_project(listing);
  if (!index) throw Error("cancelled");
  return listing.at(*index);
}

std::optional<ProjectListingEntry>
ask_for_project_or_new(const std::vector<ProjectListingEntry>& listing) {
  const std::vector<PickerItem> extra_rows{
      {"Create a new project", "Continue without selecting an existing project"},
      {"Back", "Return to the previous question"},
  };
  const size_t create_row = listing.size();
  const size_t back_row = create_row + 1;
  do {
    const size_t row = pick_project(listing, extra_rows).value_or(back_row);
    if (row < create_row) return listing[row];
    if (row == create_row) break;
  } while (ask_init_mode() == InitMode::use_existing);
  return std::nullopt;
}

} // namespace corvane::project
