#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane::base {

/// The variable's raw bytes, which may be empty and need not be UTF-8.
std::optional<std::string> environment_variable(std::string_view name);

/// The same, but an empty value counts as unset.
std::optional<std::string> nonempty_environment_variable(std::string_view name);

/// `HOME` unless it is unset or empty, else the entry in the system's user database.
std::optional<std::string> home_directory();

/// `XDG_CONFIG_HOME` when it is absolute, else ~/.config.
std::optional<std::string> user_config_directory();

/// `XDG_DATA_HOME` when it is absolute, else ~/.local/share.
std::optional<std::string> user_data_directory();

} // namespace corvane::base
