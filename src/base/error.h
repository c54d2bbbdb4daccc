#pragma once

#include <fmt/core.h>

#include <exception>
#include <string>
#include <string_view>
#include <utility>

namespace corvane::base {

/// A failure as a chain of messages. Each layer that it unwinds through may add what it was
/// attempting (see `with_context`); the exception keeps its dynamic type while it does.
class Error : public std::exception {
public:
  explicit Error(std::string message);

  template <class First, class... Rest>
  Error(fmt::format_string<First, Rest...> format, First&& first, Rest&&... rest)
      : Error(fmt::format(format, std::forward<First>(first), std::forward<Rest>(rest)...)) {}

  /// Makes `message` the outermost message, with the chain so far as its cause.
  void add_context(std::string_view message);

  /// The outermost message alone.
  std::string_view message() const;

  /// Every message, outermost first, joined by ": ".
  const std::string& chain() const { return chain_; }

  const char* what() const noexcept override { return chain_.c_str(); }

private:
  std::string chain_;
  size_t outermost_size_;
};

/// A failed system call. Its innermost message is the system's text for the error number.
class SystemError : public Error {
public:
  explicit SystemError(int number);
  SystemError(int number, std::string_view context);

  int number() const { return number_; }

private:
  int number_;
};

/// Returns `result`, or throws the `SystemError` for `errno` when it is negative.
int check_system_call(long result);

/// Runs `action`; an `Error` that it throws gains `message` as its outermost message.
template <class Action> decltype(auto) with_context(std::string_view message, Action&& action) {
  try {
    return std::forward<Action>(action)();
  } catch (Error& error) {
    error.add_context(message);
    throw;
  }
}

} // namespace corvane::base
