#pragma once

#include "project/data_directory.h"

#include <optional>
#include <string>
#include <vector>

namespace corvane::project {

enum class InitMode { use_existing, create_new };
enum class TokenPermission { send, query, gateway, variables };

struct InitArgs {
  std::optional<InitMode> mode; ///< none to ask
  std::optional<std::string> name;
  std::string data_dir = default_data_dir;
  std::vector<TokenPermission> permissions;
};

/// Looks at nothing but the arguments. Its failures are usage failures.
void check_init_arguments(const InitArgs& args, bool no_input);

/// The wizard's arguments.
InitArgs init_args_for_setup(std::optional<std::string> name);

} // namespace corvane::project
