#pragma once

// A problem that these find is their result, never their failure.

#include "config/target.h"
#include "setup/diagnostics.h"

namespace corvane::setup {

struct StatusOptions {
  config::TargetOptions target;
  std::string data_dir;
  /// Also try the credential store and the platform.
  bool deep = false;
};

/// Every text in the result is terminal-safe.
StatusDiagnostic diagnose_status(const StatusOptions& options);

struct CredentialStoreReport {
  CredentialDiagnostic diagnostic;
  /// For a person, beside the kind: `config::credential_store_failure_cause`.
  std::optional<std::string> cause;
};

/// Probes the store with an entry of its own.
CredentialStoreReport credential_store_report();

} // namespace corvane::setup
