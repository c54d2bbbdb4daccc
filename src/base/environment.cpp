#include "base/environment.h"

#include "base/path.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace corvane::base {

namespace {

std::optional<std::string> home_from_user_database() {
  std::string buffer(16384, '\0');
  passwd storage{};
  passwd* entry = nullptr;
  ::getpwuid_r(::getuid(), &storage, buffer.data(), buffer.size(), &entry);
  if (entry == nullptr || *entry->pw_dir == '\0') return std::nullopt;
  return entry->pw_dir;
}

std::optional<std::string> user_directory(std::string_view variable, std::string_view under_home) {
  if (auto path = environment_variable(variable); path && is_absolute_path(*path)) return path;
  if (const auto home = home_directory()) return join_path(*home, under_home);
  return std::nullopt;
}

} // namespace

std::optional<std::string> environment_variable(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return value;
}

std::optional<std::string> nonempty_environment_variable(std::string_view name) {
  auto value = environment_variable(name);
  if (value && value->empty()) return std::nullopt;
  return value;
}

std::optional<std::string> home_directory() {
  if (auto home = nonempty_environment_variable("HOME")) return home;
  return home_from_user_database();
}

std::optional<std::string> user_config_directory() {
  return user_directory("XDG_CONFIG_HOME", ".config");
}

std::optional<std::string> user_data_directory() {
  return user_directory("XDG_DATA_HOME", ".local/share");
}

} // namespace corvane::base
