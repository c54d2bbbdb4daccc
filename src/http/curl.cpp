#include "http/curl.h"

#include "base/error.h"

namespace corvane::http {

const Curl& curl() {
  static const Curl loaded = base::with_context("failed to build HTTP client", [] {
    Curl library;
    if (const CURLcode code = library.curl_global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
      throw base::Error(library.curl_easy_strerror(code));
    }
    return library;
  });
  return loaded;
}

} // namespace corvane::http
