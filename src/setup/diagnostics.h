#pragma once

// The records that `doctor` prints. None of them holds a secret.

#include "config/credential_store.h"
#include "json/record.h"

namespace corvane::setup {

enum class CheckStatus { ok, skipped, attention, not_configured };
JSON_ENUM(CheckStatus, "ok", "skipped", "attention", "not_configured");

struct DiagnosticCheck {
  static constexpr auto json_order = json::MemberOrder::declared;
  std::string name;
  CheckStatus status;
  std::string detail;
  std::optional<std::string> remediation;
};
JSON_RECORD(DiagnosticCheck, name, status, detail, remediation);

enum class OverallStatus { healthy, attention, setup_needed };
JSON_ENUM(OverallStatus, "healthy", "attention", "setup_needed");

struct StatusDiagnostic {
  OverallStatus status;
  std::vector<DiagnosticCheck> checks;
};
JSON_RECORD(StatusDiagnostic, status, checks);

enum class StoreStatus { available, unavailable };
JSON_ENUM(StoreStatus, "available", "unavailable");

struct CredentialDiagnostic {
  static constexpr auto json_order = json::MemberOrder::declared;
  json::Tag<"os_credential_store"> backend = {};
  json::Tag<"probe"> check = {};
  StoreStatus status;
  json::Nullable<config::CredentialStoreFailureKind> failure_kind;
  json::Nullable<std::string> remediation;
};
JSON_RECORD(CredentialDiagnostic, backend, check, status, failure_kind, remediation);

} // namespace corvane::setup
