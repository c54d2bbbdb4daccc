#include "http/curl.h"

#include "http/client.h"

namespace corvane::http {

namespace {

Curl loaded_library() {
  try {
    Curl library;
    if (const CURLcode code = library.curl_global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
      throw base::Error(library.curl_easy_strerror(code));
    }
    return library;
  } catch (const base::Error& error) {
    throw ClientUnavailable(error.chain());
  }
}

} // namespace

const Curl& curl() {
  static const Curl loaded = loaded_library();
  return loaded;
}

} // namespace corvane::http
