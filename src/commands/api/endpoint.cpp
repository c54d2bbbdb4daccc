#include "commands/api/endpoint.h"

#include "base/unicode.h"
#include "commands/api/guards.h"
#include "platform/connection.h"

#include <fcntl.h>
#include <unistd.h>

namespace corvane::commands {

namespace {

constexpr size_t body_size_limit = 1'048'576;

platform::Route route_of(const args::Matches& arguments) {
  platform::Route route;
  for (const args::Command* command : arguments.path()) {
    for (const args::Argument& argument : command->arguments) {
      if (argument.is_positional() || argument.name == provider_name_option.name)
        route.values.push_back(arguments.value(argument));
    }
  }
  platform::check_identifiers(route);
  return route;
}

platform::Api prepare(const Context& context, const Endpoint& endpoint, platform::Route& route) {
  static constexpr ApiGroup ordinary_group;
  const auto [group, declared] = args::nearest_annotation<ApiGroup>(context.arguments.path());
  const ApiGroup& rules = declared != nullptr ? *declared : ordinary_group;
  if (!endpoint.confirm_deleting.empty())
    confirm_api_deletion(endpoint.confirm_deleting, *route.values.back(), context.consent);
  if (rules.admin_scope) require_admin_api_key(group->name, *rules.admin_scope);
  if (!rules.defaults_to_directory_project || route.values.front())
    return platform::connect_platform_api(context.target).configuration;

  auto [api, project_id] = connect_to_initialized_project(context.target);
  route.values.front() = std::move(project_id);
  return std::move(api);
}

std::string read_body_from(int descriptor, std::string_view source) {
  std::string text;
  try {
    text = base::read_up_to(descriptor, body_size_limit + 1);
  } catch (const base::SystemError& error) {
    core::fail(ErrorCategory::application, "api_json_read_failed",
               "failed to read JSON from {}: {}", source, error.chain());
  }
  if (text.size() > body_size_limit) {
    core::fail(ErrorCategory::usage, "api_json_too_large",
               "JSON input from {} exceeded the {}-byte limit", source, body_size_limit);
  }
  if (!base::is_utf8(text))
    core::fail(ErrorCategory::usage, "api_json_invalid_utf8",
               "JSON input from {} is not valid UTF-8", source);
  return text;
}

} // namespace

ApiInvocation::ApiInvocation(const Context& context, const Endpoint& endpoint)
    : context_(context), endpoint_(endpoint), route_(route_of(context.arguments)),
      api_(prepare(context, endpoint, route_)) {
  if (endpoint.query != nullptr) route_.query = endpoint.query(context.arguments);
}

void ApiInvocation::print(json::Ref result) const {
  try {
    core::write_stdout_line(context_.presentation.is_human() ? core::json_for_people(result)
                                                             : core::success_envelope(result));
  } catch (const base::SystemError& error) {
    if (!endpoint_.one_time_secret.empty()) {
      core::fail(ErrorCategory::partial, "api_one_time_output_failed",
                 "{} succeeded, but its one-time response could not be written to stdout: {}; "
                 "inspect and revoke or rotate the affected credential before retrying",
                 endpoint_.one_time_secret, error.chain());
    }
    if (error.number() != EPIPE) throw;
  }
}

void ApiInvocation::print(platform::Nothing /*result*/) const {
  if (!context_.presentation.is_human()) print(json::Value());
}

std::string ApiInvocation::read_json_body() const {
  const std::string& value = context_.arguments.text(body_option);
  if (value == "-") return read_body_from(STDIN_FILENO, "stdin");
  if (!value.starts_with('@')) {
    if (value.size() <= body_size_limit) return value;
    core::fail(ErrorCategory::usage, "api_json_too_large", "JSON input exceeded the {}-byte limit",
               body_size_limit);
  }

  const std::string path = value.substr(1);
  const base::Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file) return read_body_from(file.get(), path);
  core::fail(ErrorCategory::usage, "api_json_file_unreadable", "failed to open JSON file {}: {}",
             path, base::SystemError(errno).chain());
}

args::Command endpoint_command(Endpoint endpoint, BodyNeed need,
                               std::function<void(const ApiInvocation&)> perform) {
  args::Command command{
      .name = endpoint.name,
      .about = endpoint.about,
      .long_after_help = endpoint.long_after_help,
      .arguments = std::move(endpoint.arguments),
  };
  if (need != BodyNeed::none) {
    args::Argument& body = command.arguments.emplace_back(body_option);
    body.help = endpoint.body_help;
    body.required = need == BodyNeed::required;
  }
  command.run = action(
      [endpoint = std::move(endpoint), perform = std::move(perform)](const Context& context) {
        core::with_code(ErrorCategory::application, "api_failed",
                        [&] { perform(ApiInvocation(context, endpoint)); });
      });
  return command;
}

} // namespace corvane::commands
