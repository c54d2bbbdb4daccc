#include "config/secret_service.h"

#include "base/shared_library.h"
#include "base/text.h"
#include "base/unicode.h"
#include "config/credential_store.h"

#include <libsecret/secret.h>

#include <memory>
#include <vector>

namespace corvane::config {

namespace {

using Kind = CredentialStoreFailureKind;

constexpr const char* service_name = "Corvane CLI";

// GLib's functions are found through libsecret, which depends on it.
struct Libsecret {
  base::SharedLibrary library{secret_service_library};
  SHARED_LIBRARY_FUNCTION(secret_service_get_sync);
  SHARED_LIBRARY_FUNCTION(secret_service_ensure_session_sync);
  SHARED_LIBRARY_FUNCTION(secret_service_search_sync);
  SHARED_LIBRARY_FUNCTION(secret_service_store_sync);
  SHARED_LIBRARY_FUNCTION(secret_item_get_locked);
  SHARED_LIBRARY_FUNCTION(secret_item_get_secret);
  SHARED_LIBRARY_FUNCTION(secret_item_set_secret_sync);
  SHARED_LIBRARY_FUNCTION(secret_item_delete_sync);
  SHARED_LIBRARY_FUNCTION(secret_value_new);
  SHARED_LIBRARY_FUNCTION(secret_value_get);
  SHARED_LIBRARY_FUNCTION(secret_value_unref);
  SHARED_LIBRARY_FUNCTION(g_hash_table_new);
  SHARED_LIBRARY_FUNCTION(g_hash_table_insert);
  SHARED_LIBRARY_FUNCTION(g_hash_table_unref);
  SHARED_LIBRARY_FUNCTION(g_str_hash);
  SHARED_LIBRARY_FUNCTION(g_str_equal);
  SHARED_LIBRARY_FUNCTION(g_object_unref);
  SHARED_LIBRARY_FUNCTION(g_dbus_proxy_set_default_timeout);
  SHARED_LIBRARY_FUNCTION(g_quark_to_string);
  SHARED_LIBRARY_FUNCTION(g_list_free);
  SHARED_LIBRARY_FUNCTION(g_error_free);
};

const Libsecret& libsecret() {
  try {
    static const Libsecret loaded;
    return loaded;
  } catch (const base::SharedLibraryError& error) {
    throw CredentialStoreError(Kind::unavailable, error.chain(), error);
  }
}

template <class T> using Owned = std::unique_ptr<T, void (*)(gpointer)>;

[[noreturn]] void throw_locked() {
  throw CredentialStoreError(Kind::locked_or_denied, "the store is locked");
}

/// Calls a libsecret function with a place for its error as the last argument.
template <class Function, class... Arguments> auto call(Function function, Arguments... arguments) {
  GError* error = nullptr;
  auto result = function(arguments..., &error);
  if (error == nullptr) return result;

  const std::string message = error->message;
  const Kind kind =
      kind_of_store_failure(libsecret().g_quark_to_string(error->domain), error->code, message);
  libsecret().g_error_free(error);
  throw CredentialStoreError(kind, message);
}

// GDBus gives up on a call after 25 seconds, and a session takes two calls to open, so a service
// that takes calls and never answers would fail them before the worker's deadline. The calls
// through the service's proxy and its items' wait twice the deadline instead: the deadline decides,
// and a worker left behind still ends. libsecret makes the others (properties, CreateItem, Delete)
// with the 25 seconds, and their expiry is classified as a time-out.
constexpr int bus_call_timeout_ms = static_cast<int>((2 * credential_store_timeout).count());

void wait_longer_than_the_deadline(gpointer proxy) {
  libsecret().g_dbus_proxy_set_default_timeout(static_cast<GDBusProxy*>(proxy),
                                               bus_call_timeout_ms);
}

/// libsecret keeps one per process, so the later calls reuse its session.
Owned<SecretService> open_service() {
  const Libsecret& api = libsecret();
  Owned<SecretService> service(call(api.secret_service_get_sync, SECRET_SERVICE_NONE, nullptr),
                               api.g_object_unref);
  wait_longer_than_the_deadline(service.get());
  call(api.secret_service_ensure_session_sync, service.get(), nullptr);
  return service;
}

class Entry {
public:
  explicit Entry(const std::string& account)
      : account_(account), service_(open_service()),
        attributes_(api_.g_hash_table_new(api_.g_str_hash, api_.g_str_equal),
                    api_.g_hash_table_unref) {
    for (const auto& [name, value] :
         {std::pair("service", service_name), {"username", account.c_str()}}) {
      api_.g_hash_table_insert(attributes_.get(), const_cast<char*>(name),
                               const_cast<char*>(value));
    }
  }

  std::optional<std::string> get() const {
    const auto item = find();
    if (!item) return std::nullopt;
    const Owned<SecretValue> value(api_.secret_item_get_secret(item.get()),
                                   api_.secret_value_unref);
    if (!value) throw_locked();
    gsize size = 0;
    const char* bytes = api_.secret_value_get(value.get(), &size);
    std::string secret(bytes, size);
    if (!base::is_utf8(secret))
      throw CredentialStoreError(Kind::corrupt, "the secret is not UTF-8");
    return secret;
  }

  void set(const std::string& secret) const {
    const Owned<SecretValue> value(
        api_.secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"),
        api_.secret_value_unref);
    // An item that another client wrote may have further attributes; storing would add a twin.
    const auto item = find();
    const std::string label = fmt::format("{}: {}", service_name, account_);
    const bool stored =
        item ? call(api_.secret_item_set_secret_sync, item.get(), value.get(), nullptr) != 0
             : call(api_.secret_service_store_sync, service_.get(), nullptr, attributes_.get(),
                    SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(), nullptr) != 0;
    if (!stored) throw_locked();
  }

  /// Removes twins too, so that logging out mends an ambiguous entry.
  bool remove() const {
    const auto items = search();
    for (const auto& item : items) {
      if (call(api_.secret_item_delete_sync, item.get(), nullptr) == 0) throw_locked();
    }
    return !items.empty();
  }

private:
  /// libsecret's simpler lookup and clear would report a locked store as "not found".
  std::vector<Owned<SecretItem>> search() const {
    const auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK |
                                                      SECRET_SEARCH_LOAD_SECRETS);
    GList* list = call(api_.secret_service_search_sync, service_.get(), nullptr, attributes_.get(),
                       flags, nullptr);
    std::vector<Owned<SecretItem>> items;
    for (const GList* link = list; link != nullptr; link = link->next) {
      items.emplace_back(static_cast<SecretItem*>(link->data), api_.g_object_unref);
      wait_longer_than_the_deadline(link->data);
    }
    api_.g_list_free(list);
    for (const auto& item : items) {
      if (api_.secret_item_get_locked(item.get()) != 0) throw_locked();
    }
    return items;
  }

  Owned<SecretItem> find() const {
    auto items = search();
    if (items.size() > 1) throw CredentialStoreError(Kind::corrupt, "more than one entry matches");
    return items.empty() ? Owned<SecretItem>(nullptr, nullptr) : std::move(items.front());
  }

  const Libsecret& api_ = libsecret();
  const std::string& account_;
  Owned<SecretService> service_;
  std::unique_ptr<GHashTable, void (*)(GHashTable*)> attributes_;
};

} // namespace

Kind kind_of_store_failure(std::string_view domain, int code, std::string_view message) {
  const bool is_bus = domain == "g-dbus-error-quark";
  if ((domain == "secret-error" && code == SECRET_ERROR_IS_LOCKED) ||
      base::contains(message, "IsLocked") || base::contains(message, "AccessDenied")) {
    return Kind::locked_or_denied;
  }
  // The bus's own reply timeout and a recipient that left both come as NoReply.
  const bool timed_out =
      (domain == "g-io-error-quark" && code == G_IO_ERROR_TIMED_OUT) ||
      (is_bus && (code == G_DBUS_ERROR_TIMEOUT || code == G_DBUS_ERROR_TIMED_OUT)) ||
      (is_bus && code == G_DBUS_ERROR_NO_REPLY && base::contains(message, "timeout"));
  return timed_out ? Kind::timeout : Kind::unavailable;
}

std::optional<std::string> get_secret(const std::string& account) { return Entry(account).get(); }

void set_secret(const std::string& account, const std::string& secret) {
  Entry(account).set(secret);
}

bool delete_secret(const std::string& account) { return Entry(account).remove(); }

} // namespace corvane::config
