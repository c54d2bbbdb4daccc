#pragma once

// Results go to standard output and everything else to standard error, a whole line at a time.

#include "core/errors.h"
#include "json/codec.h"

#include <optional>
#include <string>
#include <string_view>

namespace corvane::core {

enum class OutputFormat { human, json, jsonl };

struct OutputPresentation {
  OutputFormat format = OutputFormat::human;
  bool color = false; ///< for standard output

  bool is_human() const { return format == OutputFormat::human; }
};

/// Settles `--output` and the legacy `--json`. Only a streaming or list result may be JSON Lines.
OutputPresentation resolve_presentation(std::optional<OutputFormat> output, bool legacy_json,
                                        bool streaming_allowed);

// These fail with `output_write_failed`. A closed pipe on standard output counts as success.
void print_stdout_line(std::string text);
void print_stderr_line(std::string text);
/// Adds no line feed, as a question needs.
void print_stderr(std::string_view text);

/// A line on standard error that the command can do without, so a failure to write it is ignored.
void print_notice(std::string text);

/// The same as `print_stdout_line`, but throws the `SystemError` itself, also for a closed pipe.
void write_stdout_line(std::string text);

/// `{"version":1,"data":...}`, compact, with the data written as a JSON value would be: its objects
/// in key order, except the records that fix an order of their own.
std::string success_envelope(json::Ref data);
void print_success_envelope(json::Ref data);

/// Indented, with records in declared order unless they fix another, and safe for a terminal.
std::string json_for_people(json::Ref data);

/// `json_for_people` or the envelope, as the presentation asks.
void print_json_or_text(const OutputPresentation& presentation, json::Ref data);

/// `text` for people, else the envelope of `data`. The caller has made `text` terminal-safe.
void print_result(const OutputPresentation& presentation, json::Ref data, std::string text);

/// One envelope of all the records, or under JSON Lines one for each.
template <class Records>
void print_records(const OutputPresentation& presentation, const Records& records) {
  if (presentation.format != OutputFormat::jsonl) return print_success_envelope(records);
  for (const auto& record : records) print_success_envelope(record);
}

/// One line on standard error: the failure envelope, or "Error: ..." for people.
void print_failure(const MachineError& error, bool machine_output);

} // namespace corvane::core
