#include "core/output.h"

#include "base/descriptor.h"
#include "terminal/style.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace corvane::core {

namespace {

constexpr int envelope_version = 1;

void write_locked(int descriptor, std::string_view bytes) {
  static std::mutex stdout_mutex;
  static std::mutex stderr_mutex;
  const std::lock_guard lock(descriptor == STDOUT_FILENO ? stdout_mutex : stderr_mutex);
  base::write_all(descriptor, bytes);
}

[[noreturn]] void fail_to_write(std::string_view stream, const base::Error& error) {
  fail({ErrorCategory::application, "output_write_failed"}, "failed to write to standard {}: {}",
       stream, error.chain());
}

/// Leaves the writer where the payload's value goes. An envelope is read by programs and shown by
/// terminals alike, so what could drive a terminal is escaped, which leaves every value the same.
json::Writer begin_envelope(std::string_view payload_key) {
  json::Writer writer({.sorted = true, .terminal_safe = true});
  writer.begin_object();
  writer.write_key("version");
  writer.write_value(envelope_version);
  writer.write_key(payload_key);
  return writer;
}

std::string failure_envelope(const MachineError& error) {
  json::Writer writer = begin_envelope("error");
  const auto write_member = [&](std::string_view key, const json::Value& value) {
    if (value.is_null()) return;
    writer.write_key(key);
    writer.write_value(value);
  };
  writer.begin_object();
  write_member("category", name_of(error.category()));
  write_member("code", error.code().text());
  write_member("message", error.message);
  write_member("details", error.details);
  writer.end_object();
  writer.end_object();
  return writer.take_text();
}

std::string failure_line(const MachineError& error) {
  const bool declined = error.category() == ErrorCategory::declined;
  const terminal::Style style{.bold = true,
                              .color = declined ? terminal::Color::yellow : terminal::Color::red};
  return fmt::format(
      "{} {}",
      terminal::paint(declined ? "Cancelled:" : "Error:", style, terminal::stderr_colour_enabled()),
      error.message);
}

} // namespace

OutputPresentation resolve_presentation(std::optional<OutputFormat> output, bool legacy_json,
                                        bool streaming_allowed) {
  const OutputFormat format =
      output.value_or(legacy_json ? OutputFormat::json : OutputFormat::human);
  if (legacy_json && format != OutputFormat::json) {
    fail({ErrorCategory::usage, "conflicting_output"}, "--json conflicts with --output {}",
         format == OutputFormat::human ? "human" : "jsonl");
  }
  if (format == OutputFormat::jsonl && !streaming_allowed) {
    fail({ErrorCategory::usage, "jsonl_requires_stream"},
         "--output jsonl requires a streaming or list result");
  }
  return {format, format == OutputFormat::human && terminal::stdout_colour_enabled()};
}

void write_stdout_line(std::string text) { write_locked(STDOUT_FILENO, text += '\n'); }

void print_stdout_line(std::string text) {
  try {
    write_stdout_line(std::move(text));
  } catch (const base::SystemError& error) {
    if (error.number() != EPIPE) fail_to_write("output", error);
  }
}

void print_stderr_line(std::string text) { print_stderr(text += '\n'); }

void print_stderr(std::string_view text) {
  try {
    write_locked(STDERR_FILENO, text);
  } catch (const base::SystemError& error) {
    fail_to_write("error", error);
  }
}

void print_notice(std::string text) {
  try {
    print_stderr_line(std::move(text));
  } catch (const CommandFailure&) {
    // There is nowhere left to say so.
  }
}

std::string success_envelope(json::Ref data) {
  json::Writer writer = begin_envelope("data");
  data.write_to(writer);
  writer.end_object();
  return writer.take_text();
}

void print_success_envelope(json::Ref data) { print_stdout_line(success_envelope(data)); }

std::string json_for_people(json::Ref data) {
  return json::to_text(data, {.indented = true, .terminal_safe = true});
}

void print_json_or_text(const OutputPresentation& presentation, json::Ref data) {
  print_stdout_line(presentation.is_human() ? json_for_people(data) : success_envelope(data));
}

void print_result(const OutputPresentation& presentation, json::Ref data, std::string text) {
  print_stdout_line(presentation.is_human() ? std::move(text) : success_envelope(data));
}

void print_failure(const MachineError& error, bool machine_output) {
  print_stderr_line(machine_output ? failure_envelope(error) : failure_line(error));
}

} // namespace corvane::core
