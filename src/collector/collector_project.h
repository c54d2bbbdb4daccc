#pragma once

#include "project/platform_api.h"

namespace corvane::collector {

struct CollectorProject {
  project::PlatformApiContext api;
  project::ProjectListingEntry listing;

  std::string full_name() const { return listing.full_name(); }
  /// The same for people.
  std::string label() const { return core::terminal_safe(full_name()).text; }
};

/// The visible project of that `name`; without one, the project of this directory.
CollectorProject resolve_collector_project(const std::optional<std::string>& name,
                                           const config::TargetOptions& target);

} // namespace corvane::collector
