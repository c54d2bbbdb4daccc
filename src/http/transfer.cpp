#include "http/transfer.h"

#include "base/environment.h"
#include "base/text.h"

#include <unistd.h>

namespace corvane::http {

namespace {

constexpr size_t maximum_head_size = 256 * 1024;
constexpr long idle_connection_seconds = 90;

// OpenSSL's constants, which its ABI keeps: an alert read, and the description of close_notify.
constexpr int tls_alert_read = 0x4000 | 0x04;
constexpr int tls_close_notify = 0;

/// The transfer whose multi handle this thread is running. A multi handle serves one transfer at a
/// time, so what OpenSSL reports meanwhile is about its connections.
thread_local Transfer* advancing = nullptr;

/// With a directory of hashed names OpenSSL reads the one root it needs. Reading the whole bundle
/// instead would double the time of a request.
bool has_hashed_trust_roots() {
  static const bool found = ::access("/etc/ssl/certs/ca-certificates.crt", F_OK) == 0;
  return found;
}

TransportError::Kind kind_of(CURLcode code) {
  switch (code) {
  case CURLE_OPERATION_TIMEDOUT: return TransportError::Kind::timeout;
  case CURLE_COULDNT_RESOLVE_PROXY:
  case CURLE_COULDNT_RESOLVE_HOST:
  case CURLE_COULDNT_CONNECT:
  case CURLE_SSL_CONNECT_ERROR:
  case CURLE_PEER_FAILED_VERIFICATION: return TransportError::Kind::connect;
  default: return TransportError::Kind::other;
  }
}

[[noreturn]] void refuse(std::string reason) {
  throw TransportError(TransportError::Kind::other, std::move(reason));
}

int on_socket_spent(void* pool, curl_socket_t socket) {
  static_cast<ConnectionPool*>(pool)->close_later(base::Descriptor(socket));
  return 0;
}

/// Through a proxy, a loopback host would be the proxy's own, and the request would cross the
/// network in the clear on its way there.
bool may_use_proxy(const base::Url& url) { return !url.has_loopback_host(); }

template <class Handle> Handle* allocated(Handle* handle) {
  if (handle == nullptr) throw std::bad_alloc();
  return handle;
}

bool may_reuse_connection(const Request& request) {
  return request.safe_to_repeat || request.method == "GET" || request.method == "HEAD";
}

} // namespace

MultiHandle ConnectionPool::take() {
  const std::lock_guard lock(mutex_);
  if (idle_.empty()) return MultiHandle(allocated(curl().curl_multi_init()));
  MultiHandle handle = std::move(idle_.back());
  idle_.pop_back();
  return handle;
}

void ConnectionPool::give_back(MultiHandle handle) {
  const std::lock_guard lock(mutex_);
  idle_.push_back(std::move(handle));
}

void ConnectionPool::close_later(base::Descriptor socket) {
  const std::lock_guard lock(mutex_);
  spent_socket_ = std::move(socket);
}

Transfer::Transfer(Request request, const ClientSettings& settings,
                   std::shared_ptr<ConnectionPool> pool, base::Deadline deadline)
    : request_(std::move(request)), pool_(std::move(pool)), deadline_(deadline),
      read_timeout_(settings.read_timeout), multi_(pool_->take()),
      easy_(allocated(curl().curl_easy_init())) {
  base::Url target = request_.url;
  target.username = target.password = "";
  target.fragment.reset();
  set(CURLOPT_URL, target.to_string().c_str());
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_PATH_AS_IS, 1L);
  set(CURLOPT_ERRORBUFFER, error_text_.data());
  set(CURLOPT_BUFFERSIZE, settings.receive_buffer_size);
  set(CURLOPT_HEADERFUNCTION, &on_head_line);
  set(CURLOPT_HEADERDATA, this);
  set(CURLOPT_WRITEFUNCTION, &on_body_bytes);
  set(CURLOPT_WRITEDATA, this);
  set_connection_options(settings);
  if (may_use_proxy(request_.url) || request_.url.scheme == "https") set_trust_roots();
  set_method_and_body();
  set_headers();
  if (request_.url.scheme == "https") watch_tls_closure();
  curl().curl_multi_add_handle(multi_.get(), easy_.get());
}

Transfer::~Transfer() {
  curl().curl_multi_remove_handle(multi_.get(), easy_.get());
  // An abandoned HTTP/2 stream would live on in a kept connection.
  if (result_ == CURLE_OK) pool_->give_back(std::move(multi_));
  pool_->close_later({});
}

void Transfer::await_head() {
  run_until(std::min(deadline_, request_.head_deadline), [&] { return head_complete_; });
  if (!head_complete_) refuse("connection closed before message completed");
  if (request_.redirects == Redirects::never) release_sent_body();
}

std::string_view Transfer::next_chunk() {
  if (std::exchange(chunk_delivered_, true)) received_.clear();
  run_until(deadline_, [&] { return !received_.empty(); });
  return received_;
}

template <class Setting> void Transfer::set(CURLoption option, Setting setting) {
  const CURLcode code = curl().curl_easy_setopt(easy_.get(), option, setting);
  if (code != CURLE_OK) refuse(curl().curl_easy_strerror(code));
}

void Transfer::set_connection_options(const ClientSettings& settings) {
  const bool keeps_none = settings.connection_sharing == ConnectionSharing::none;
  set(CURLOPT_FRESH_CONNECT, long{keeps_none || !may_reuse_connection(request_)});
  set(CURLOPT_FORBID_REUSE, long{keeps_none});
  set(CURLOPT_MAXAGE_CONN, idle_connection_seconds);
  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connect_timeout.count()));
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_QUICK_EXIT, 1L); // or a stuck name lookup would outlast the deadline
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  if (keeps_none) {
    set(CURLOPT_CLOSESOCKETFUNCTION, &on_socket_spent);
    set(CURLOPT_CLOSESOCKETDATA, pool_.get());
  }

  if (!may_use_proxy(request_.url)) {
    set(CURLOPT_PROXY, "");
  } else if (request_.url.scheme == "http" && !base::environment_variable("http_proxy")) {
    // Of all the proxy variables, this is the only one that libcurl does not read in upper case.
    const auto proxy = base::nonempty_environment_variable("HTTP_PROXY");
    if (proxy) set(CURLOPT_PROXY, proxy->c_str());
  }
}

void Transfer::set_trust_roots() {
  const auto file = base::nonempty_environment_variable("SSL_CERT_FILE");
  auto directory = base::nonempty_environment_variable("SSL_CERT_DIR");
  if (!file && !directory) {
    if (!has_hashed_trust_roots()) return;
    directory = "/etc/ssl/certs";
  }
  for (const CURLoption option : {CURLOPT_CAINFO, CURLOPT_PROXY_CAINFO}) {
    set(option, file ? file->c_str() : nullptr);
  }
  for (const CURLoption option : {CURLOPT_CAPATH, CURLOPT_PROXY_CAPATH}) {
    set(option, directory ? directory->c_str() : nullptr);
  }
}

void Transfer::set_method_and_body() {
  const std::string& method = request_.method;
  if (!is_header_name(method)) refuse("invalid HTTP method");
  set(CURLOPT_CUSTOMREQUEST, method.c_str());
  if (method == "HEAD") {
    set(CURLOPT_NOBODY, 1L);
  } else if (request_.body || method == "POST" || method == "PUT" || method == "PATCH") {
    const std::string_view body = request_.body ? std::string_view(*request_.body) : "";
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    set(CURLOPT_POSTFIELDS, body.data());
  }
}

void Transfer::set_headers() {
  const auto append = [&](const std::string& line) {
    curl_slist* list = allocated(curl().curl_slist_append(header_list_.get(), line.c_str()));
    if (!header_list_) header_list_.reset(list);
  };
  // To libcurl "Name;" is an empty header, and "Name:" forbids one that it would add itself.
  for (const auto& [name, value] : request_.headers) {
    if (!is_header_name(name) || !is_header_value(value)) refuse("invalid HTTP header");
    append(value.empty() ? name + ";" : fmt::format("{}: {}", name, value));
  }
  for (const std::string name : {"Expect", "Content-Type"}) {
    if (!request_.headers.find(name)) append(name + ":");
  }
  set(CURLOPT_EXPECT_100_TIMEOUT_MS, 0L); // a caller's own Expect is sent, but not waited on
  set(CURLOPT_HTTPHEADER, header_list_.get());
}

/// A TLS connection that ends without close_notify may have been cut by anyone on the way, so a
/// body that only the end of the connection ends is then incomplete. libcurl 7.88 over OpenSSL 3.0
/// takes such an end for a clean one, and libcurl over OpenSSL 3.5 for a failure, so the program
/// watches for the alert itself. Where it cannot, without OpenSSL beneath libcurl, libcurl's
/// verdict stands.
void Transfer::watch_tls_closure() {
  if (curl().SSL_CTX_set_info_callback == nullptr) return;
  watches_tls_closure_ =
      curl().curl_easy_setopt(easy_.get(), CURLOPT_SSL_CTX_FUNCTION, &on_tls_context) == CURLE_OK;
}

/// Returns when the condition holds or the transfer has ended well.
template <class Condition> void Transfer::run_until(base::Deadline deadline, Condition condition) {
  const base::Deadline limit = deadline.capped(read_timeout_);
  for (bool first = true; !condition() && !result_; first = false) {
    if (limit.expired()) throw TransportError(TransportError::Kind::timeout, "operation timed out");
    if (!first) wait_for_activity(limit);
    advance();
  }
  if (!condition() && result_ != CURLE_OK) throw_failure();
}

void Transfer::wait_for_activity(base::Deadline deadline) {
  Cancellation* cancellation = request_.cancellation;
  if (cancellation != nullptr && !cancellation->watch(multi_.get()))
    refuse("request was cancelled");
  curl().curl_multi_poll(multi_.get(), nullptr, 0, deadline.poll_timeout(), nullptr);
  if (cancellation != nullptr && !cancellation->stop_watching()) refuse("request was cancelled");
}

/// A response may stream for hours, and should not keep a large upload in memory that long.
void Transfer::release_sent_body() {
  curl_off_t sent = 0;
  curl().curl_easy_getinfo(easy_.get(), CURLINFO_SIZE_UPLOAD_T, &sent);
  if (request_.body && static_cast<size_t>(sent) == request_.body->size()) request_.body.reset();
}

void Transfer::advance() {
  int count = 0;
  advancing = this;
  const CURLMcode code = curl().curl_multi_perform(multi_.get(), &count);
  advancing = nullptr;
  if (code != CURLM_OK) refuse("HTTP client failed");
  if (const CURLMsg* message = curl().curl_multi_info_read(multi_.get(), &count)) {
    result_ = judged(message->data.result);
  }
}

CURLcode Transfer::judged(CURLcode result) {
  const bool is_cut = is_delimited_by_close_ && tls_session_ != nullptr && !has_close_notify_;
  if (!is_cut || (result != CURLE_OK && result != CURLE_RECV_ERROR)) return result;
  const std::string_view reason =
      "TLS connection closed without close_notify before the end of a body that only its end "
      "delimits";
  reason.copy(error_text_.data(), error_text_.size() - 1);
  error_text_[std::min(reason.size(), error_text_.size() - 1)] = '\0';
  return CURLE_RECV_ERROR;
}

void Transfer::throw_failure() const {
  if (head_size_ > maximum_head_size) refuse("response head is too large");
  throw TransportError(kind_of(*result_), error_text_[0] != '\0'
                                              ? error_text_.data()
                                              : curl().curl_easy_strerror(*result_));
}

/// False ends the transfer.
bool Transfer::take_head_line(std::string_view line) {
  head_size_ += line.size();
  if (head_size_ > maximum_head_size) return false;
  if (head_complete_) return true; // a trailer

  line = base::trim_trailing_bytes(line, "\r\n");
  if (line.empty()) {
    long status = 0;
    curl().curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &status);
    status_ = static_cast<int>(status);
    head_complete_ = status_ >= 200;
    if (!head_complete_) headers_ = {};
    if (head_complete_) note_framing();
  } else if (const size_t colon = line.find(':');
             colon != std::string_view::npos && is_header_name(line.substr(0, colon))) {
    headers_.add(line.substr(0, colon), base::trim_bytes(line.substr(colon + 1), " \t"));
  }
  return true;
}

void Transfer::note_framing() {
  long version = 0;
  curl().curl_easy_getinfo(easy_.get(), CURLINFO_HTTP_VERSION, &version);
  const bool has_body = request_.method != "HEAD" && status_ != 204 && status_ != 304;
  const bool is_chunked =
      base::contains(base::ascii_lower(headers_.find("transfer-encoding").value_or("")), "chunked");
  is_delimited_by_close_ = has_body && !is_chunked && !headers_.find("content-length") &&
                           (version == CURL_HTTP_VERSION_1_0 || version == CURL_HTTP_VERSION_1_1);

  if (!watches_tls_closure_) return;
  const curl_tlssessioninfo* session = nullptr;
  curl().curl_easy_getinfo(easy_.get(), CURLINFO_TLS_SSL_PTR, &session);
  if (session != nullptr && session->backend == CURLSSLBACKEND_OPENSSL)
    tls_session_ = session->internals;
}

CURLcode Transfer::on_tls_context(CURL* /*easy*/, void* context, void* /*data*/) {
  curl().SSL_CTX_set_info_callback(context, &on_tls_event);
  return CURLE_OK;
}

void Transfer::on_tls_event(const void* session, int where, int value) {
  const bool is_close_notify =
      (where & tls_alert_read) == tls_alert_read && (value & 0xff) == tls_close_notify;
  if (is_close_notify && advancing != nullptr && advancing->tls_session_ == session)
    advancing->has_close_notify_ = true;
}

size_t Transfer::on_head_line(char* bytes, size_t /*unit*/, size_t size, void* self) {
  return static_cast<Transfer*>(self)->take_head_line({bytes, size}) ? size : 0;
}

size_t Transfer::on_body_bytes(char* bytes, size_t /*unit*/, size_t size, void* self) {
  static_cast<Transfer*>(self)->received_.append(bytes, size);
  return size;
}

} // namespace corvane::http
