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
  base::SharedLibrary library{"libsecret-1.so.0"};
  SHARED_LIBRARY_FUNCTION(secret_service_get_sync);
  SHARED_LIBRARY_FUNCTION(secret_service_search_sync);
  SHARED_LIBRARY_FUNCTION(secret_service_store_sync);
  SHARED_LIBRARY_FUNCTION(secret_item_get_locked);
  SHARED_LIBRARY_FUNCTION(secret_item_get_secret);
  SHARED_LIBRARY_FUNCTION(secret_item_set_secret_sync);
  SHARED_LIBRARY_FUNCTION(secret_item_delete_sync);
  SHARED_LIBRARY_FUNCTION(secret_value_new);
  SHARED_LIBRARY_FUNCTION(secret_value_get);
  SHARED_LIBRARY_FUNCTION(secret_value_unref);
  SHARED_LIBRARY_FUNCTION(secret_error_get_quark);
  SHARED_LIBRARY_FUNCTION(g_hash_table_new);
  SHARED_LIBRARY_FUNCTION(g_hash_table_insert);
  SHARED_LIBRARY_FUNCTION(g_hash_table_unref);
  SHARED_LIBRARY_FUNCTION(g_str_hash);
  SHARED_LIBRARY_FUNCTION(g_str_equal);
  SHARED_LIBRARY_FUNCTION(g_object_unref);
  SHARED_LIBRARY_FUNCTION(g_list_free);
  SHARED_LIBRARY_FUNCTION(g_error_free);
};

const Libsecret& libsecret() {
  try {
    static const Libsecret loaded;
    return loaded;
  } catch (const base::Error& error) {
    throw CredentialStoreError(Kind::unavailable, error.chain());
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
  const bool locked = (error->domain == libsecret().secret_error_get_quark() &&
                       error->code == SECRET_ERROR_IS_LOCKED) ||
                      base::contains(message, "IsLocked") ||
                      base::contains(message, "AccessDenied");
  libsecret().g_error_free(error);
  throw CredentialStoreError(locked ? Kind::locked_or_denied : Kind::unavailable, message);
}

class Entry {
public:
  explicit Entry(const std::string& account)
      : account_(account),
        service_(call(api_.secret_service_get_sync, SECRET_SERVICE_OPEN_SESSION, nullptr),
                 api_.g_object_unref),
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

std::optional<std::string> get_secret(const std::string& account) { return Entry(account).get(); }

void set_secret(const std::string& account, const std::string& secret) {
  Entry(account).set(secret);
}

bool delete_secret(const std::string& account) { return Entry(account).remove(); }

} // namespace corvane::config
