#include "core/input.h"

#include "base/descriptor.h"
#include "base/unicode.h"
#include "core/command_name.h"

#include <fcntl.h>
#include <unistd.h>

namespace corvane::core {

namespace {

struct Reading {
  std::string_view source;
  size_t limit;

  [[noreturn]] void fail(const FailureText& failure, std::string_view cause = {},
                         json::Value details = nullptr) const {
    const std::string message =
        fmt::format(fmt::runtime(failure.message), fmt::arg("source", source),
                    fmt::arg("cause", cause), fmt::arg("limit", limit));
    throw CommandFailure(
        {failure.classification, rewrite_command_name_in_text(message), std::move(details)});
  }
};

base::Descriptor open_file(const Reading& reading, const FailureText& unopenable) {
  base::Descriptor file(::open(std::string(reading.source).c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) reading.fail(unopenable, base::SystemError(errno).chain());
  return file;
}

std::string read_source(const InputSource& source, const Reading& reading,
                        const InputFailures& failures) {
  if (source.kind == InputSource::Kind::argument) return std::string(source.value);
  base::Descriptor file;
  if (source.kind == InputSource::Kind::file) file = open_file(reading, failures.unopenable);
  try {
    return base::read_up_to(file ? file.get() : STDIN_FILENO, reading.limit + 1);
  } catch (const base::SystemError& error) {
    reading.fail(failures.unreadable, error.chain());
  }
}

} // namespace

std::string read_input(const InputSource& source, size_t limit, const InputFailures& failures) {
  const bool from_argument = source.kind == InputSource::Kind::argument;
  const Reading reading{source.kind == InputSource::Kind::file ? source.value : "stdin", limit};
  std::string text = read_source(source, reading, failures);
  if (text.size() > limit) {
    json::Value details;
    if (failures.size_in_details) details = json::Object{{"actual", text.size()}, {"limit", limit}};
    const FailureText& failure = from_argument && failures.argument_too_large
                                     ? *failures.argument_too_large
                                     : static_cast<const FailureText&>(failures.too_large);
    reading.fail(failure, {}, std::move(details));
  }
  try {
    base::require_utf8(text);
  } catch (const base::Error& error) {
    reading.fail(failures.not_utf8, error.chain());
  }
  return text;
}

} // namespace corvane::core
