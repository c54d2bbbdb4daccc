#include "config/token_store.h"

#include "base/digest.h"
#include "base/files.h"
#include "base/path.h"
#include "config/credential_store.h"
#include "config/lock_order.h"
#include "config/names.h"
#include "config/profiles.h"
#include "config/secret_service.h"

namespace corvane::config {

namespace {

constexpr uint16_t schema_version = 2;

struct OAuthSessionRecord {
  uint16_t version;
  std::string resource;
  std::string credentials;
};
JSON_RECORD(OAuthSessionRecord, version, resource, credentials);

std::string credential_store_account(std::string_view kind, const std::string& resource,
                                     const std::optional<std::string>& organization) {
  const std::string identity = organization ? resource + '\0' + *organization : resource;
  return fmt::format("{}|{}", kind, base::sha256_hex(identity).substr(0, 16));
}

void validate_session_record(std::string_view resource, const OAuthSessionRecord& record) {
  if (record.version != schema_version) {
    throw base::Error("unsupported Corvane OAuth credential schema version {}", record.version);
  }
  if (record.resource != resource)
    throw base::Error("Corvane OAuth credentials belong to a different server");
}

} // namespace

TokenStore TokenStore::for_sign_in(std::string origin,
                                   const std::optional<std::string>& organization) {
  return {"oauth", std::move(origin), organization, sign_in_lock};
}

TokenStore TokenStore::for_mcp_access(std::string mcp_url,
                                      const std::optional<std::string>& organization) {
  return {"mcp-access", std::move(mcp_url), organization, mcp_cache_lock};
}

TokenStore::TokenStore(std::string_view kind, std::string resource,
                       const std::optional<std::string>& organization,
                       const base::LockKind& lock_kind)
    : resource_(std::move(resource)),
      account_(credential_store_account(kind, resource_, organization)),
      lock_path_(base::join_path(cli_config_dir(),
                                 fmt::format("oauth-locks/{}.lock", base::sha256_hex(resource_)))),
      lock_kind_(&lock_kind) {
  if (organization) validate_organization_name(*organization);
}

std::optional<std::string> TokenStore::load(std::string_view label) const {
  const auto secret = ask_credential_store_worker(label, [account = account_] {
    return base::with_context("failed to read Corvane OAuth credentials",
                              [&] { return get_secret(account); });
  });
  if (!secret) return std::nullopt;

  // The reader's own message could quote a value of the record, so it is dropped.
  auto record = json::try_parse<OAuthSessionRecord>(*secret);
  check_stored_record([&] {
    if (!record)
      throw base::Error(
          "failed to parse Corvane OAuth credentials stored in the OS credential store");
    validate_session_record(resource_, *record);
  });
  return std::move(record->credentials);
}

void TokenStore::save(std::string_view label, const std::string& credentials) const {
  const std::string secret =
      json::to_text(OAuthSessionRecord{schema_version, resource_, credentials});
  run_on_credential_store_worker(label, [account = account_, secret] {
    base::with_context("failed to write Corvane OAuth credentials to the OS credential store",
                       [&] { set_secret(account, secret); });
  });
}

bool TokenStore::remove(std::string_view label) const {
  return ask_credential_store_worker(label, [account = account_] {
    return base::with_context("failed to delete Corvane OAuth credentials",
                              [&] { return delete_secret(account); });
  });
}

// `flock` has no time limit, and a holder keeps the lock across credential-store operations and a
// refresh or token exchange, each of which may last until its own deadline. So the lock is taken on
// a credential-store worker: the wait is bounded as a store operation is, and a holder that never
// lets go ends in the store's `timeout` failure instead of a hang. A lock granted after the caller
// has given up is dropped with the worker's result, which releases it at once.
base::HeldLock TokenStore::lock() const {
  return base::HeldLock::take(*lock_kind_, [&] {
    return ask_credential_store_worker("lock OAuth session", [path = lock_path_] {
      return base::wait_for_lock(path, "OAuth session");
    });
  });
}

base::HeldLock lock_oauth_session(const TokenStore& storage) {
  base::HeldLock lock;
  with_storage_failure("lock", [&] { lock = storage.lock(); });
  return lock;
}

} // namespace corvane::config
