#pragma once

// An `api` subcommand is one REST operation. Its positional arguments, from the group down, and
// `provider_name_option` fill the operation's path, and `--json` gives its body.

#include "commands/context.h"
#include "platform/records/api_keys.h"
#include "platform/request.h"

namespace corvane::commands {

constexpr args::Argument identifier(std::string_view name, std::string_view help) {
  return {.name = name, .help = help, .required = true};
}

constexpr args::Argument project_id_argument =
    identifier("PROJECT_ID", "Project ID returned by `api projects list`");

/// The one option that fills a segment of the path, a "{?}"; left out, the segment is too.
constexpr args::Argument provider_name_option{
    .name = "--provider-name",
    .value_name = "PROVIDER_NAME",
    .help = "Cloud SCIM provider name. Omit for on-prem SCIM routes",
};

/// Whether the argument fills a segment of the operation's path, in the order of the command path.
constexpr bool fills_path(const args::Argument& argument) {
  return argument.is_positional() || argument.name == provider_name_option.name;
}

constexpr args::Argument body_option{
    .name = "--json",
    .value_name = "JSON",
    .help = "Request JSON, '-' for stdin, or '@path' for a file",
};

/// What a group declares, as its `annotation`, for every operation beneath it.
struct ApiGroup {
  /// The scope that an administrative group needs of an organization API key.
  std::optional<platform::ApiKeyScope> admin_scope = {};
  /// When its PROJECT_ID is left out, the operation takes this directory's project.
  bool defaults_to_directory_project = false;
};

/// What `expose` declares, as its `annotation`, on the command of an operation. A unit test holds
/// each path's `{}` and `{?}` to the arguments that fill it.
struct ApiOperation {
  const std::string_view* path; ///< the operation's, which outlives the tree
  /// The `Endpoint`'s, which a unit test holds to the table of commands that print a new secret.
  std::string_view one_time_secret = {};
};

struct Endpoint {
  std::string_view name;
  std::string_view about;
  std::vector<args::Argument> arguments = {};
  base::FormFields (*query)(const args::Matches&) = nullptr;
  /// What is deleted, when that needs consent.
  std::string_view confirm_deleting = {};
  /// The operation's name, when its answer holds a secret that is shown only once.
  std::string_view one_time_secret = {};
  std::string_view long_after_help = {};
  std::string_view body_help = body_option.help;
};

/// The steps that all endpoints share, in their order.
class ApiInvocation {
public:
  /// Obtains consent, checks for the key that its group needs, and connects.
  ApiInvocation(const Context& context, const Endpoint& endpoint, std::string_view path);

  const platform::Api& api() const { return api_; }
  const platform::Route& route() const { return route_; }

  template <class Body> Body read_body() const {
    try {
      if (!context_.arguments.has(body_option)) return Body();
      // A body that may be left out is not thereby allowed to be null.
      if constexpr (requires { Body().has_value(); }) {
        return json::parse<typename Body::value_type>(read_json_body());
      } else {
        return json::parse<Body>(read_json_body());
      }
    } catch (const json::ReadError& error) {
      core::fail({ErrorCategory::usage, "api_json_invalid"}, "failed to parse request JSON: {}",
                 error.chain());
    }
  }

  void print(json::Ref result) const;
  void print(platform::Nothing) const;

private:
  std::string read_json_body() const;

  const Context& context_;
  const Endpoint& endpoint_;
  platform::Route route_;
  platform::Api api_;
};

enum class BodyNeed { none, optional, required };

template <class Body> constexpr BodyNeed body_need = BodyNeed::required;
template <class Body> constexpr BodyNeed body_need<std::optional<Body>> = BodyNeed::optional;
template <> inline constexpr BodyNeed body_need<platform::Nothing> = BodyNeed::none;

args::Command endpoint_command(Endpoint endpoint, BodyNeed need, const std::string_view& path,
                               std::function<void(const ApiInvocation&)> perform);

template <class Body, class Result>
args::Command expose(const platform::Operation<Body, Result>& operation, Endpoint endpoint) {
  return endpoint_command(
      std::move(endpoint), body_need<Body>, operation.path,
      [&operation](const ApiInvocation& invocation) {
        Body body{};
        if constexpr (body_need<Body> != BodyNeed::none) body = invocation.read_body<Body>();
        invocation.print(platform::call(invocation.api(), operation, invocation.route(), body));
      });
}

} // namespace corvane::commands
