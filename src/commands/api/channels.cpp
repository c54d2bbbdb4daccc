#include "platform/records/channels.h"
#include "commands/api/endpoint.h"

namespace corvane::commands {

args::Command api_channels_command() {
  constexpr auto id = identifier("CHANNEL_ID", "Channel ID returned by `api channels list`");
  return {
      .name = "channels",
      .about = "Work with notification channels",
      .after_help = "Start with `corvane --beta api channels list`.",
      .subcommands = args::commands(
          expose(platform::list_channels, {"list", "List channels"}),
          expose(platform::create_channel, {"create", "Create a channel from JSON"}),
          expose(platform::get_channel, {"get", "Get one channel", {id}}),
          expose(platform::update_channel, {"update", "Update a channel from JSON", {id}}),
          expose(platform::delete_channel, {"delete", "Delete a channel", {id}})),
  };
}

} // namespace corvane::commands
