#pragma once

// Ctrl-C as a request to stop. Failures are `SystemError`s.

namespace corvane::base {

/// From now on SIGINT does not end the process, but is kept for `wait_for_ctrl_c`.
void catch_ctrl_c();

/// Returns at once when it has come since `catch_ctrl_c`.
void wait_for_ctrl_c();

} // namespace corvane::base
