#include "core/browser.h"

#include "base/error.h"
#include "base/process.h"
#include "core/child_environment.h"

namespace corvane::core {

void open_browser(const base::Url& url) {
  // xdg-open either returns soon or lives as long as the browser that it started.
  constexpr base::Duration time_to_report_failure{300};

  base::with_context("failed to run xdg-open", [&] {
    base::Child opener({
        .program = "xdg-open",
        .arguments = {url.to_string()},
        .environment = environment_without_credentials(),
        .input = base::Stream::null,
        .output = base::Stream::null,
        .error = base::Stream::null,
        .own_process_group = true, // so that Ctrl-C here does not close the browser
    });
    opener.detach();
    const auto status = opener.wait_until(base::Deadline::after(time_to_report_failure));
    if (status && !status->succeeded()) throw base::Error(status->to_string());
  });
}

} // namespace corvane::core
