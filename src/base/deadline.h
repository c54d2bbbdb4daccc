#pragma once

#include <algorithm>
#include <chrono>
#include <limits>

namespace corvane::base {

using Duration = std::chrono::milliseconds;

/// The moment at which waiting has to stop. It is absolute, so one deadline handed down a call
/// bounds all the steps beneath it together.
class Deadline {
public:
  using Clock = std::chrono::steady_clock;

  static Deadline never() { return Deadline(Clock::time_point::max()); }

  /// A duration that the clock cannot hold gives `never()`.
  static Deadline after(Duration duration) {
    const auto now = Clock::now();
    const auto room = std::chrono::floor<Duration>(Clock::time_point::max() - now);
    return duration < room ? Deadline(now + std::max(duration, Duration::zero())) : never();
  }

  /// This deadline, or the one `duration` from now if that comes first.
  Deadline capped(Duration duration) const { return std::min(*this, after(duration)); }

  bool expired() const { return Clock::now() >= time_; }

  /// Rounded up, so that waiting this long reaches the deadline; zero once it has passed.
  Duration remaining() const {
    return std::max(std::chrono::ceil<Duration>(time_ - Clock::now()), Duration::zero());
  }

  /// `remaining()` as poll(2) takes it.
  int poll_timeout() const {
    return static_cast<int>(
        std::min<Duration::rep>(remaining().count(), std::numeric_limits<int>::max()));
  }

  Clock::time_point time() const { return time_; }

  auto operator<=>(const Deadline&) const = default;

private:
  explicit Deadline(Clock::time_point time) : time_(time) {}

  Clock::time_point time_;
};

/// A total for work of several steps, such as a token refresh and then a session. While it lives,
/// it caps this thread's requests and its reads of the credential store.
class TimeLimit {
public:
  explicit TimeLimit(Duration total) : outer_(current_) { current_ = current_.capped(total); }
  TimeLimit(const TimeLimit&) = delete;
  TimeLimit& operator=(const TimeLimit&) = delete;
  ~TimeLimit() { current_ = outer_; }

  static Deadline current() { return current_; }

private:
  static inline thread_local Deadline current_ = Deadline::never();
  Deadline outer_;
};

} // namespace corvane::base
