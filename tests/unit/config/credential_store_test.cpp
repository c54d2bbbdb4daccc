#include "config/credential_store.h"

#include "support.h"
#include "json/codec.h"

#include <gmock/gmock.h>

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
