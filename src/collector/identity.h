#pragma once

// How Fleet knows this host.

#include "base/uuid.h"

#include <initializer_list>

namespace corvane::collector {

struct HostIdentity {
  std::string name;
  std::string environment;
  std::string machine_id; ///< never shown and never sent
};

/// `name` when it is given, else the kernel's host name. Fails with `collector_label_invalid` or
/// `collector_name_required`.
std::string read_collector_host_name(const std::optional<std::string>& name);

/// From the first usable file. Fails with `collector_host_id_missing`.
std::string read_machine_id(std::initializer_list<std::string> paths = {
                                "/etc/machine-id", "/var/lib/dbus/machine-id"});

/// The same choices on the same machine give the same key, which lets the platform recognise a
/// repeated install. So its derivation must never change.
base::Uuid collector_registration_key(const HostIdentity& host, std::string_view project_id,
                                      std::string_view policy_id);

} // namespace corvane::collector
