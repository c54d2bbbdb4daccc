#include "http/client.h"

#include "base/sent_secrets.h"
#include "base/text.h"
#include "http/curl.h"
#include "http/transfer.h"

#include <pthread.h>

namespace corvane::http {

namespace {

constexpr int maximum_redirects = 10;

std::optional<base::Url> redirect_target(const Transfer& transfer) {
  const int status = transfer.status();
  const bool is_redirect = (status >= 301 && status <= 303) || status == 307 || status == 308;
  const auto location = transfer.headers().find("location");
  const Request& request = transfer.request();
  if (!is_redirect || !location || request.redirects == Redirects::never) return std::nullopt;

  base::Url target;
  try {
    target = request.url.resolve(*location);
  } catch (const base::Error&) {
    return std::nullopt;
  }
  const bool allowed = request.redirects == Redirects::same_origin
                           ? target.has_same_origin(request.url)
                           : target.scheme == "https" || target.scheme == request.url.scheme;
  return allowed ? std::optional(target) : std::nullopt;
}

/// Credentials and attribution stay behind; only what describes the messages travels on.
Headers headers_for_another_origin(const Headers& headers) {
  Headers kept;
  for (const auto* name : {"User-Agent", "Accept", "Content-Type"}) {
    if (const auto value = headers.find(name)) kept.add(name, *value);
  }
  return kept;
}

Request redirected(Request request, int status, base::Url target) {
  if (!target.has_same_origin(request.url)) {
    request.headers = headers_for_another_origin(request.headers);
  }
  if (status == 303 ? request.method != "HEAD" : status < 303 && request.method == "POST") {
    request.method = "GET";
    request.body.reset();
    request.headers.remove("content-type");
  }
  request.url = std::move(target);
  return request;
}

void add_missing_headers(Headers& headers, const ClientSettings& settings) {
  for (const auto& [name, value] : settings.default_headers) {
    if (!headers.find(name)) headers.add(name, value);
  }
  if (!headers.find("user-agent")) headers.add("User-Agent", settings.user_agent);
}

/// A server may echo back what authenticated the request, and the echo is then hidden.
void remember_credentials(const Headers& headers) {
  for (const auto& [name, value] : headers) {
    const bool is_credential = base::equals_ignoring_ascii_case(name, "authorization") ||
                               base::equals_ignoring_ascii_case(name, "proxy-authorization") ||
                               base::equals_ignoring_ascii_case(name, "x-api-key");
    if (!is_credential) continue;
    const std::string_view credential = value;
    const size_t scheme_end = credential.find(' ');
    base::remember_sent_secret(
        scheme_end == std::string_view::npos ? credential : credential.substr(scheme_end + 1));
  }
}

/// A multi handle holds the two descriptors with which libcurl wakes its wait, which this way go
/// when the thread does, and no connection, since a client that keeps none closes each one as its
/// request ends. Making a multi handle is a tenth of a proxied request, so a thread keeps its own.
///
/// Not a `thread_local` object: for one with a destructor, glibc allocates a record on the
/// thread's first use and frees it only as the thread ends. A detached connection thread ends
/// after it has handed its connection back, which LeakSanitizer caught as a leak of the fuzzer.
/// So the pool is this thread's through a pointer, and a key, whose destructor frees it for a
/// thread that ends without `free_handles_of_this_thread`. The main thread leaves it to the end of
/// the process.
thread_local std::shared_ptr<ConnectionPool>* this_threads_pool = nullptr;

void free_pool(void* pool) { delete static_cast<std::shared_ptr<ConnectionPool>*>(pool); }

pthread_key_t pool_key() {
  static const pthread_key_t key = [] {
    pthread_key_t made{};
    if (const int number = ::pthread_key_create(&made, &free_pool); number != 0)
      throw base::SystemError(number, "could not make a key for the HTTP handles of threads");
    return made;
  }();
  return key;
}

const std::shared_ptr<ConnectionPool>& pool_of_this_thread() {
  if (this_threads_pool == nullptr) {
    auto pool =
        std::make_unique<std::shared_ptr<ConnectionPool>>(std::make_shared<ConnectionPool>());
    if (const int number = ::pthread_setspecific(pool_key(), pool.get()); number != 0)
      throw base::SystemError(number, "could not keep the HTTP handles of a thread");
    this_threads_pool = pool.release();
  }
  return *this_threads_pool;
}

/// The query is left out, because it may hold a secret.
std::string sending_context(const base::Url& url) {
  return fmt::format("error sending request for url ({}{})", url.origin(), url.path);
}

} // namespace

void Cancellation::cancel() {
  const std::lock_guard lock(mutex_);
  is_cancelled_ = true;
  if (watcher_ != nullptr) curl().curl_multi_wakeup(watcher_);
}

bool Cancellation::is_cancelled() const {
  const std::lock_guard lock(mutex_);
  return is_cancelled_;
}

bool Cancellation::watch(void* multi) {
  const std::lock_guard lock(mutex_);
  if (!is_cancelled_) watcher_ = multi;
  return !is_cancelled_;
}

bool Cancellation::stop_watching() {
  const std::lock_guard lock(mutex_);
  watcher_ = nullptr;
  return !is_cancelled_;
}

void free_handles_of_this_thread() {
  if (this_threads_pool == nullptr) return;
  ::pthread_setspecific(pool_key(), nullptr);
  delete std::exchange(this_threads_pool, nullptr);
}

BodyReadError BodyReadError::too_large(size_t limit) {
  return {"HTTP response exceeded the {}-byte limit", limit};
}

BodyReadError BodyReadError::broken(const TransportError& cause) {
  BodyReadError error("failed to read HTTP response body: {}", cause.chain());
  error.cause_ = cause;
  return error;
}

bool is_transport_failure(const base::Error& error) {
  if (const auto* body = dynamic_cast<const BodyReadError*>(&error))
    return body->cause().has_value();
  return dynamic_cast<const TransportError*>(&error) != nullptr;
}

Response::Response(std::unique_ptr<Transfer> transfer) : transfer_(std::move(transfer)) {}
Response::Response(Response&&) noexcept = default;
Response& Response::operator=(Response&&) noexcept = default;
Response::~Response() = default;

int Response::status() const { return transfer_->status(); }
const Headers& Response::headers() const { return transfer_->headers(); }
std::string_view Response::next_chunk() { return transfer_->next_chunk(); }
bool Response::is_ready() const { return transfer_->is_ready(); }

std::string Response::read_bounded_body(size_t limit) {
  std::string body;
  if (const auto size =
          base::parse_integer<size_t>(headers().find("content-length").value_or(""))) {
    if (*size > limit) throw BodyReadError::too_large(limit);
    body.reserve(*size);
  }
  try {
    for (auto chunk = next_chunk(); !chunk.empty(); chunk = next_chunk()) {
      if (chunk.size() > limit - body.size()) throw BodyReadError::too_large(limit);
      body += chunk;
    }
  } catch (const TransportError& error) {
    throw BodyReadError::broken(error);
  }
  return body;
}

Client::Client(ClientSettings settings)
    : settings_(std::move(settings)), pool_(std::make_shared<ConnectionPool>()) {
  // Loaded here rather than by the first request, so that its failure is the client's, which each
  // caller names, and not one more way for a request to fail.
  curl();
}

Response Client::send(Request request, base::Deadline deadline) const {
  deadline = std::min(deadline, base::TimeLimit::current());
  deadline = deadline.capped(settings_.request_timeout);
  add_missing_headers(request.headers, settings_);
  remember_credentials(request.headers);
  const bool keeps_none = settings_.connection_sharing == ConnectionSharing::none;

  return base::with_context(sending_context(request.url), [&] {
    for (int redirects = 0; redirects <= maximum_redirects; ++redirects) {
      const auto& pool = keeps_none ? pool_of_this_thread() : pool_;
      auto transfer = std::make_unique<Transfer>(std::move(request), settings_, pool, deadline);
      transfer->await_head();
      auto target = redirect_target(*transfer);
      if (!target) return Response(std::move(transfer));
      request = redirected(transfer->request(), transfer->status(), std::move(*target));
    }
    throw TransportError(TransportError::Kind::other, "too many redirects");
  });
}

} // namespace corvane::http
