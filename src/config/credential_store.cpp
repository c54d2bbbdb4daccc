#include "config/credential_store.h"

#include "config/secret_service.h"
#include "core/errors.h"

#include <pthread.h>
#include <unistd.h>

#include <future>
#include <thread>

namespace corvane::config {

namespace {

using Kind = CredentialStoreFailureKind;

/// The entry that the probe has just written is gone, which no caller expects.
CredentialStoreError missing_entry() { return {Kind::unknown, "no such entry"}; }

std::string required(std::optional<std::string> secret) {
  if (!secret) throw missing_entry();
  return std::move(*secret);
}

void probe_entry(const std::string& account) {
  const std::string text = "corvane credential-store diagnostic";
  base::with_context("failed to write OS credential-store diagnostic entry",
                     [&] { set_secret(account, text); });

  std::exception_ptr first_failure;
  try {
    const auto stored = base::with_context("failed to read OS credential-store diagnostic entry",
                                           [&] { return required(get_secret(account)); });
    if (stored != text)
      throw base::Error("OS credential-store diagnostic entry changed unexpectedly");
  } catch (const base::Error&) {
    first_failure = std::current_exception();
  }
  try {
    base::with_context("failed to remove OS credential-store diagnostic entry", [&] {
      if (!delete_secret(account)) throw missing_entry();
    });
  } catch (const base::Error&) {
    if (!first_failure) throw;
  }
  if (first_failure) std::rethrow_exception(first_failure);
}

CredentialStoreError no_answer(std::string_view label, base::Duration timeout) {
  return {Kind::timeout,
          fmt::format("the OS credential store did not respond to {} within {} seconds", label,
                      std::chrono::ceil<std::chrono::seconds>(timeout).count())};
}

} // namespace

Kind classify_credential_store_error(const base::Error& error) {
  if (const auto* known = dynamic_cast<const CredentialStoreError*>(&error)) return known->kind;
  return dynamic_cast<const json::ReadError*>(&error) != nullptr ? Kind::corrupt : Kind::unknown;
}

std::optional<std::string> credential_store_failure_cause(const base::Error& error) {
  const auto* known = dynamic_cast<const CredentialStoreError*>(&error);
  if (known == nullptr || !known->library) return std::nullopt;
  if (const auto& missing = known->library->missing) {
    return fmt::format("the credential-store library loaded from {} lacks the function {}; "
                       "install libsecret-1-0, and let no other file of that name be found first",
                       missing->path, missing->name);
  }
  return fmt::format("the credential-store library {} cannot be loaded; install libsecret-1-0",
                     secret_service_library);
}

std::string_view credential_store_remediation(Kind kind) {
  switch (kind) {
  case Kind::locked_or_denied:
    return "allow this command to access and unlock the OS credential store, then retry";
  case Kind::unavailable:
    return "check the user D-Bus session and Secret Service; after repairing them, restart this "
           "terminal or coding agent and run `corvane doctor credentials`";
  case Kind::corrupt: return "run the relevant logout command, then authenticate again";
  case Kind::timeout:
    return "finish any OS credential-store prompt, then retry; if no prompt appears, unlock or "
           "restart the service";
  case Kind::unknown: break;
  }
  return "run `corvane doctor credentials` and include its redacted output in a support request";
}

std::string credential_store_failure_text(std::string_view operation, const base::Error& error) {
  const Kind kind = classify_credential_store_error(error);
  return fmt::format("OS credential store {} failed ({}); recovery: {}", operation,
                     json::name_of(kind), credential_store_remediation(kind));
}

void with_storage_failure(std::string_view operation, const std::function<void()>& action) {
  try {
    action();
  } catch (const base::Error& error) {
    core::fail({core::ErrorCategory::application, "mcp_oauth_storage_failed"},
               credential_store_failure_text(operation, error));
  }
}

void check_stored_record(const std::function<void()>& check) {
  try {
    check();
  } catch (const base::Error& error) {
    throw CredentialStoreError(Kind::corrupt, error.chain());
  }
}

void run_on_credential_store_worker(std::string_view label, std::function<void()> operation,
                                    base::Duration timeout) {
  constexpr size_t longest_thread_name = 15;
  std::packaged_task<void()> task(std::move(operation));
  std::future<void> outcome = task.get_future();
  try {
    std::thread worker(std::move(task));
    const std::string name =
        fmt::format("corvane-keyring-{}", label).substr(0, longest_thread_name);
    ::pthread_setname_np(worker.native_handle(), name.c_str());
    worker.detach();
  } catch (const std::system_error& error) {
    base::Error failure(error.what());
    failure.add_context("failed to start OS credential-store worker");
    throw failure;
  }
  if (outcome.wait_for(timeout) == std::future_status::timeout) throw no_answer(label, timeout);
  try {
    outcome.get();
  } catch (const CredentialStoreError& error) {
    // The bus gave up waiting before the deadline did: the same silence, told the same way.
    if (error.kind == Kind::timeout) throw no_answer(label, timeout);
    throw;
  } catch (const base::Error&) {
    throw;
  } catch (...) {
    // Only an `Error` is an answer; anything else means that the worker broke down.
    throw base::Error("the OS credential-store worker stopped unexpectedly");
  }
}

void probe_credential_store() {
  static std::atomic<uint64_t> sequence;
  const std::chrono::nanoseconds now = std::chrono::system_clock::now().time_since_epoch();
  const std::string account =
      fmt::format("diagnostic|{}|{}|{}", ::getpid(), now.count(), sequence++);
  run_on_credential_store_worker("probe", [account] { probe_entry(account); });
}

} // namespace corvane::config
