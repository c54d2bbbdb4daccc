#include "http/handler.h"

#include "base/text.h"

namespace corvane::http {

bool IncomingRequest::expects_continue() const {
  return base::equals_ignoring_ascii_case(headers.find("expect").value_or(""), "100-continue");
}

bool Reply::has_body_for(const IncomingRequest& request) const {
  return request.method != "HEAD" && status != 204 && status != 304;
}

} // namespace corvane::http
