#pragma once

// libcurl, loaded on first use.
// For use inside http/ only.

#include "base/shared_library.h"

#include <curl/curl.h>

#include <memory>
#include <string_view>

namespace corvane::http {

struct Curl {
  base::SharedLibrary library{"libcurl.so.4"};
  SHARED_LIBRARY_FUNCTION(curl_global_init);
  SHARED_LIBRARY_FUNCTION(curl_easy_init);
  SHARED_LIBRARY_FUNCTION(curl_easy_cleanup);
  SHARED_LIBRARY_FUNCTION(curl_easy_setopt);
  SHARED_LIBRARY_FUNCTION(curl_easy_getinfo);
  SHARED_LIBRARY_FUNCTION(curl_easy_strerror);
  SHARED_LIBRARY_FUNCTION(curl_multi_init);
  SHARED_LIBRARY_FUNCTION(curl_multi_cleanup);
  SHARED_LIBRARY_FUNCTION(curl_multi_add_handle);
  SHARED_LIBRARY_FUNCTION(curl_multi_remove_handle);
  SHARED_LIBRARY_FUNCTION(curl_multi_perform);
  SHARED_LIBRARY_FUNCTION(curl_multi_poll);
  SHARED_LIBRARY_FUNCTION(curl_multi_wakeup);
  SHARED_LIBRARY_FUNCTION(curl_multi_info_read);
  SHARED_LIBRARY_FUNCTION(curl_slist_append);
  SHARED_LIBRARY_FUNCTION(curl_slist_free_all);
  SHARED_LIBRARY_FUNCTION(curl_version_info);

  /// OpenSSL's, and only where libcurl's TLS is OpenSSL, as Debian's libcurl.so.4's is: a libcurl
  /// built on another TLS library may still load OpenSSL for a dependency of its own, whose
  /// function would then be handed the other library's context.
  using TlsEventCallback = void (*)(const void* session, int where, int value);
  void (*SSL_CTX_set_info_callback)(void* context, TlsEventCallback callback) =
      tls_is_openssl(curl_version_info(CURLVERSION_NOW))
          ? library.optional_function<void(void*, TlsEventCallback)>("SSL_CTX_set_info_callback")
          : nullptr;

  static bool tls_is_openssl(const curl_version_info_data* version) {
    return version != nullptr && version->ssl_version != nullptr &&
           std::string_view(version->ssl_version).starts_with("OpenSSL/");
  }
};

/// Throws `ClientUnavailable` when the library cannot be loaded.
const Curl& curl();

struct ReleaseEasy {
  void operator()(CURL* handle) const { curl().curl_easy_cleanup(handle); }
};
struct ReleaseMulti {
  void operator()(CURLM* handle) const { curl().curl_multi_cleanup(handle); }
};
struct ReleaseList {
  void operator()(curl_slist* list) const { curl().curl_slist_free_all(list); }
};

using EasyHandle = std::unique_ptr<CURL, ReleaseEasy>;
using MultiHandle = std::unique_ptr<CURLM, ReleaseMulti>;
using CurlList = std::unique_ptr<curl_slist, ReleaseList>;

} // namespace corvane::http
