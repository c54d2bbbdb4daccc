#pragma once

// The three ways to install, each given the package steps that they all begin with.

#include "collector/install.h"
#include "collector/plan.h"

namespace corvane::collector {

/// Enrols the host in a project's Fleet, which then manages the collector's configuration.
InstallReport install_managed_collector(const InstallOptions& options, const InstallPlan& plan);

/// Enrols the host with the OpAMP server of `--endpoint`. It sends nothing to the platform.
InstallReport install_with_enrollment_token(const InstallOptions& options, const InstallPlan& plan);

/// Runs the collector with a local configuration and a project write token.
InstallReport install_unmanaged_collector(const InstallOptions& options, const InstallPlan& plan);

} // namespace corvane::collector
