#include "commands/one_time_secret.h"

namespace corvane::commands {

args::Command one_time_secret_command(args::Command command, const core::SecretKind& kind,
                                      OneTimeSecretBody body) {
  command.annotation = OneTimeSecretCommand{kind.label};
  command.run =
      action([kind, body = std::move(body)](const Context& context) { body(context, kind); },
             Output::list);
  return command;
}

} // namespace corvane::commands
