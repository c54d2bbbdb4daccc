#include "commands/api/endpoint.h"

#include "commands/api/guards.h"
#include "core/input.h"
#include "platform/connection.h"

namespace corvane::commands {

namespace {

constexpr size_t body_size_limit = 1'048'576;

constexpr core::InputFailures body_failures{
    .unopenable = {ErrorCategory::usage, "api_json_file_unreadable",
                   "failed to open JSON file {source}: {cause}"},
    .unreadable = {ErrorCategory::application, "api_json_read_failed",
                   "failed to read JSON from {source}: {cause}"},
    .too_large = {ErrorCategory::usage, "api_json_too_large",
                  "JSON input from {source} exceeded the {limit}-byte limit"},
    .argument_too_large =
        core::InputFailure<"argument_too_large">{ErrorCategory::usage, "api_json_too_large",
                                                 "JSON input exceeded the {limit}-byte limit"},
    .not_utf8 = {ErrorCategory::usage, "api_json_invalid_utf8",
                 "JSON input from {source} is not valid UTF-8"},
};

core::InputSource body_source(std::string_view value) {
  if (value == "-") return {core::InputSource::Kind::standard_input};
  if (value.starts_with('@')) return {core::InputSource::Kind::file, value.substr(1)};
  return {core::InputSource::Kind::argument, value};
}

constexpr ApiGroup ordinary_group;

const ApiGroup& rules_of(const args::Matches& arguments) {
  const auto [group, declared] = args::nearest_annotation<ApiGroup>(arguments.path());
  return declared != nullptr ? *declared : ordinary_group;
}

/// Fails before consent is asked or anything is sent when a value is missing, which only a
/// declaration mistake allows: the directory's project alone is filled in later.
platform::Route route_of(const args::Matches& arguments, std::string_view path) {
  platform::Route route;
  for (const args::Command* command : arguments.path()) {
    for (const args::Argument& argument : command->arguments) {
      if (fills_path(argument)) route.values.push_back(arguments.value(argument));
    }
  }
  platform::check_route(path, route, rules_of(arguments).defaults_to_directory_project ? 1 : 0);
  platform::check_identifiers(route);
  return route;
}

platform::Api prepare(const Context& context, const Endpoint& endpoint, platform::Route& route) {
  const auto group = args::nearest_annotation<ApiGroup>(context.arguments.path()).command;
  const ApiGroup& rules = rules_of(context.arguments);
  if (!endpoint.confirm_deleting.empty())
    confirm_api_deletion(endpoint.confirm_deleting, *route.values.back(), context.consent);
  if (rules.admin_scope) require_admin_api_key(group->name, *rules.admin_scope);
  if (!rules.defaults_to_directory_project || route.values.front())
    return platform::connect_platform_api(context.target).configuration;

  auto [api, project_id] = connect_to_initialized_project(context.target);
  route.values.front() = std::move(project_id);
  return std::move(api);
}

} // namespace

ApiInvocation::ApiInvocation(const Context& context, const Endpoint& endpoint,
                             std::string_view path)
    : context_(context), endpoint_(endpoint), route_(route_of(context.arguments, path)),
      api_(prepare(context, endpoint, route_)) {
  if (endpoint.query != nullptr) route_.query = endpoint.query(context.arguments);
}

void ApiInvocation::print(json::Ref result) const {
  try {
    core::write_stdout_line(context_.presentation.is_human() ? core::json_for_people(result)
                                                             : core::success_envelope(result));
  } catch (const base::SystemError& error) {
    if (!endpoint_.one_time_secret.empty()) {
      core::fail({ErrorCategory::partial, "api_one_time_output_failed"},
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
  return core::read_input(body_source(context_.arguments.text(body_option)), body_size_limit,
                          body_failures);
}

args::Command endpoint_command(Endpoint endpoint, BodyNeed need, const std::string_view& path,
                               std::function<void(const ApiInvocation&)> perform) {
  args::Command command{
      .name = endpoint.name,
      .about = endpoint.about,
      .long_after_help = endpoint.long_after_help,
      .annotation = ApiOperation{.path = &path, .one_time_secret = endpoint.one_time_secret},
      .arguments = std::move(endpoint.arguments),
  };
  if (need != BodyNeed::none) {
    args::Argument& body = command.arguments.emplace_back(body_option);
    body.help = endpoint.body_help;
    body.required = need == BodyNeed::required;
  }
  command.run = action([endpoint = std::move(endpoint), &path,
                        perform = std::move(perform)](const Context& context) {
    core::with_code({ErrorCategory::application, "api_failed"},
                    [&] { perform(ApiInvocation(context, endpoint, path)); });
  });
  return command;
}

} // namespace corvane::commands
