#include "base/error.h"

#include <array>
#include <cerrno>
#include <cstring>

namespace corvane::base {

namespace {

std::string describe_error_number(int number) {
  std::array<char, 128> buffer{};
  return strerror_r(number, buffer.data(), buffer.size());
}

} // namespace

Error::Error(std::string message) : chain_(std::move(message)), outermost_size_(chain_.size()) {}

void Error::add_context(std::string_view message) {
  outermost_size_ = message.size();
  chain_ = fmt::format("{}: {}", message, chain_);
}

std::string_view Error::message() const {
  return std::string_view(chain_).substr(0, outermost_size_);
}

SystemError::SystemError(int number) : Error(describe_error_number(number)), number_(number) {}

SystemError::SystemError(int number, std::string_view context) : SystemError(number) {
  add_context(context);
}

int check_system_call(long result) {
  if (result < 0) throw SystemError(errno);
  return static_cast<int>(result);
}

} // namespace corvane::base
