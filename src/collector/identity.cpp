#include "collector/identity.h"

#include "base/digest.h"
#include "base/files.h"
#include "base/unicode.h"
#include "collector/checks.h"
#include "core/errors.h"

namespace corvane::collector {

namespace {

using core::ErrorCategory;

/// Empty when the file is missing or unusable.
std::string read_trimmed_text(const std::string& path) {
  constexpr size_t size_limit = 4096;
  try {
    const auto bytes = base::read_file_beside_parent(path, "host identity", size_limit);
    return bytes && base::is_utf8(*bytes) ? std::string(base::trim(*bytes)) : "";
  } catch (const base::Error&) {
    return "";
  }
}

} // namespace

std::string read_collector_host_name(const std::optional<std::string>& name) {
  if (name) {
    validate_collector_label(*name, "--name");
    return *name;
  }
  std::string kernel_name = read_trimmed_text("/proc/sys/kernel/hostname");
  if (is_collector_label(kernel_name)) return kernel_name;
  core::fail({ErrorCategory::usage, "collector_name_required"},
             "cannot read this host's name; name it in Corvane with --name");
}

std::string read_machine_id(std::initializer_list<std::string> paths) {
  for (const std::string& path : paths) {
    if (std::string id = read_trimmed_text(path); !id.empty()) return id;
  }
  core::fail({ErrorCategory::capability, "collector_host_id_missing"},
             "cannot identify this host because /etc/machine-id is missing; create it with `sudo "
             "systemd-machine-id-setup`, then run this again");
}

base::Uuid collector_registration_key(const HostIdentity& host, std::string_view project_id,
                                      std::string_view policy_id) {
  const std::initializer_list<std::string_view> inputs{"corvane collector host enrollment",
                                                       host.machine_id,
                                                       project_id,
                                                       policy_id,
                                                       host.name,
                                                       host.environment};
  std::string message;
  for (const std::string_view input : inputs) message.append(input).push_back('\0');

  std::string digits = base::sha256_hex(message).substr(0, 32);
  digits[12] = '8'; // the UUID's version: custom
  digits[16] = '8'; // its variant
  return base::Uuid::parse(digits);
}

} // namespace corvane::collector
