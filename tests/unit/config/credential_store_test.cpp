#include "config/credential_store.h"

#include "config/secret_service.h"
#include "support.h"
#include "json/codec.h"

#include <gmock/gmock.h>
#include <libsecret/secret.h>

#include <stdexcept>

namespace corvane::config {
namespace {

using Kind = CredentialStoreFailureKind;
using test_support::failure_of;

/// The kind of what `action` throws.
template <class Action> Kind kind_of(Action&& action) {
  try {
    action();
  } catch (const base::Error& error) {
    return classify_credential_store_error(error);
  }
  ADD_FAILURE() << "no failure";
  return Kind::unknown;
}

TEST(CredentialStore, AWorkerAnswersWithItsOwnFailureOrReportsThatItBrokeDown) {
  const auto locked = [] {
    throw CredentialStoreError(Kind::locked_or_denied, "the store is locked");
  };
  EXPECT_EQ(kind_of([&] {
              base::with_context("failed to read",
                                 [&] { run_on_credential_store_worker("read", locked); });
            }),
            Kind::locked_or_denied);

  const auto broken = [] { throw std::runtime_error("not an answer"); };
  EXPECT_EQ(failure_of([&] { run_on_credential_store_worker("read", broken); }),
            "the OS credential-store worker stopped unexpectedly");
  EXPECT_EQ(kind_of([&] { run_on_credential_store_worker("read", broken); }), Kind::unknown);

  EXPECT_EQ(ask_credential_store_worker("read", [] { return 7; }), 7);
}

TEST(CredentialStore, ABusThatGaveUpIsReportedAsTheDeadline) {
  const auto bus_gave_up = [] {
    base::with_context("failed to write Corvane OAuth credentials",
                       [] { throw CredentialStoreError(Kind::timeout, "Timeout was reached"); });
  };
  const std::string expected = "the OS credential store did not respond to write within 60 seconds";
  EXPECT_EQ(failure_of([&] { run_on_credential_store_worker("write", bus_gave_up); }), expected);
  EXPECT_EQ(kind_of([&] { run_on_credential_store_worker("write", bus_gave_up); }), Kind::timeout);
}

TEST(CredentialStore, TellsWhatLibsecretReportsApart) {
  struct Case {
    std::string_view domain;
    int code;
    std::string_view message;
    Kind kind;
  };
  const Case cases[] = {
      // GDBus's own time-out, the bus's, and a service that did not start in time.
      {"g-io-error-quark", G_IO_ERROR_TIMED_OUT, "Timeout was reached", Kind::timeout},
      {"g-dbus-error-quark", G_DBUS_ERROR_NO_REPLY,
       "Message did not receive a reply (timeout by message bus)", Kind::timeout},
      {"g-dbus-error-quark", G_DBUS_ERROR_TIMED_OUT,
       "Failed to activate service 'org.freedesktop.secrets': timed out", Kind::timeout},
      {"g-dbus-error-quark", G_DBUS_ERROR_TIMEOUT, "Connection timed out", Kind::timeout},
      // A service that went away, or that there is none of.
      {"g-dbus-error-quark", G_DBUS_ERROR_NO_REPLY,
       "Message recipient disconnected from message bus without replying", Kind::unavailable},
      {"g-dbus-error-quark", G_DBUS_ERROR_SERVICE_UNKNOWN,
       "The name org.freedesktop.secrets was not provided by any .service files",
       Kind::unavailable},
      {"g-io-error-quark", G_IO_ERROR_NOT_FOUND, "Could not connect: No such file or directory",
       Kind::unavailable},
      {"secret-error", SECRET_ERROR_IS_LOCKED, "Cannot create an item in a locked collection",
       Kind::locked_or_denied},
      {"g-dbus-error-quark", G_DBUS_ERROR_FAILED,
       "GDBus.Error:org.freedesktop.Secret.Error.IsLocked: Collection is locked",
       Kind::locked_or_denied},
  };
  for (const auto& [domain, code, message, kind] : cases) {
    EXPECT_EQ(kind_of_store_failure(domain, code, message), kind) << message;
  }
}

TEST(CredentialStore, ClassifiesTheFailureBeneathItsContext) {
  const auto in_context = [](auto&& action) {
    return kind_of([&] { base::with_context("failed to read Corvane OAuth credentials", action); });
  };
  EXPECT_EQ(in_context([] { json::parse("{"); }), Kind::corrupt);
  EXPECT_EQ(in_context([] { check_stored_record([] { throw base::Error("version 1"); }); }),
            Kind::corrupt);
  EXPECT_EQ(in_context([] { throw CredentialStoreError(Kind::unavailable, "no bus"); }),
            Kind::unavailable);
  EXPECT_EQ(in_context([] { throw base::SystemError(EACCES, "failed to open lock"); }),
            Kind::unknown);
}

} // namespace
} // namespace corvane::config
