#include "collector/install.h"
#include "commands/context.h"

namespace corvane::commands {

namespace {

constexpr args::Argument project_option{
    .name = "--project",
    .value_name = "PROJECT",
    .help = "Corvane project for this host (default: this directory's project)",
};

constexpr args::Argument policy_option{
    .name = "--policy",
    .value_name = "POLICY",
    .help = "Collector policy to enroll with, by name or ID, instead of picking one",
};

constexpr args::Argument name_option{
    .name = "--name",
    .value_name = "NAME",
    .help = "Name for this host in Corvane (default: the host name)",
};

constexpr args::Argument environment_option{
    .name = "--environment",
    .value_name = "ENVIRONMENT",
    .help = "Environment label for this host in Corvane",
    .default_value = "production",
};

constexpr args::Argument wait_option{
    .name = "--wait",
    .value_name = "SECONDS",
    .help = "Seconds to wait for the collector to connect to Corvane after it starts",
    .integer = args::IntegerRange{0, 600},
    .default_value = "60",
};

constexpr args::Argument unmanaged_flag{
    .name = "--unmanaged",
    .help = "Run the collector with a local config instead of enrolling it in Fleet",
    .conflicts_with = "--policy",
};

constexpr args::Argument config_option{
    .name = "--config",
    .value_name = "CONFIG",
    .help = "YAML config for `--unmanaged` (default: host metrics and system logs)",
    .path = true,
    .needs = "--unmanaged",
};

constexpr args::Argument endpoint_option{
    .name = "--endpoint",
    .value_name = "URL",
    .help = "Enroll with this OpAMP server and an enrollment token instead of your Corvane login",
    .conflicts_with = "--unmanaged --project --policy",
};

constexpr args::Argument token_stdin_flag{
    .name = "--token-stdin",
    .help = "Read the enrollment token from standard input instead of "
            "CORVANE_COLLECTOR_ENROLLMENT_TOKEN",
    .needs = "--endpoint",
};

constexpr args::Argument dry_run_flag{
    .name = "--dry-run",
    .help = "Print the steps without changing this host",
};

constexpr args::Argument repo_url_option{
    .name = "--repo-url",
    .value_name = "URL",
    .help = "Package repository to install from instead of Marlwick's",
    .default_value = config::build::package_repository,
};

constexpr std::string_view passed_through = "Options passed through to `marlwick-opamp-enroll`";

constexpr args::Argument ca_file_option{
    .name = "--ca-file",
    .value_name = "CA_FILE",
    .help = "CA bundle to trust for the OpAMP server instead of the system's (absolute path)",
    .heading = passed_through,
    .path = true,
};

constexpr args::Argument plaintext_flag{
    .name = "--plaintext",
    .help = "Allow a `ws://` or `http://` OpAMP URL, which sends the credential unencrypted",
    .heading = passed_through,
};

constexpr args::Argument no_start_flag{
    .name = "--no-start",
    .help = "Install and configure, but leave the service stopped",
    .heading = passed_through,
};

void install(const Context& context) {
  const args::Matches& arguments = context.arguments;
  const collector::InstallReport report = collector::install_collector({
      .project = arguments.value(project_option),
      .policy = arguments.value(policy_option),
      .name = arguments.value(name_option),
      .environment = arguments.text(environment_option),
      .wait = std::chrono::seconds(arguments.integer(wait_option)),
      .unmanaged = arguments.has(unmanaged_flag),
      .config_path = arguments.value(config_option),
      .endpoint = arguments.value(endpoint_option),
      .token_stdin = arguments.has(token_stdin_flag),
      .dry_run = arguments.has(dry_run_flag),
      .repo_url = arguments.text(repo_url_option),
      .enroll = {.ca_file = arguments.value(ca_file_option),
                 .plaintext = arguments.has(plaintext_flag),
                 .no_start = arguments.has(no_start_flag)},
      .target = context.target,
      .consent = context.consent,
      .human = context.presentation.is_human(),
  });
  core::print_result(context.presentation, report.data, report.text);
}

args::Command install_command() {
  return {
      .name = "install",
      .about = "Install the collector as a service on this Linux host",
      .long_after_help =
          R"(This adds Marlwick's package repository and installs the collector with apt-get, dnf or yum, through sudo unless you are root. It asks before it changes anything; `--dry-run` only shows the steps.

By default the host joins the project's Fleet, and a Collector policy configures it. `--unmanaged` uses a local config instead, and `--endpoint` an OpAMP server of your own.

Examples:
  corvane --beta collector install --dry-run
  corvane --beta collector install --project checkout --policy hosts --yes
  corvane --beta collector install --unmanaged --config collector.yaml
  corvane --beta collector install --endpoint wss://opamp.example.com/v1/opamp --token-stdin --yes < token.txt)",
      .arguments = {project_option, policy_option, name_option, environment_option, wait_option,
                    unmanaged_flag, config_option, endpoint_option, token_stdin_flag, dry_run_flag,
                    repo_url_option, ca_file_option, plaintext_flag, no_start_flag},
      .run = action(install),
  };
}

} // namespace

args::Command collector_command() {
  return {
      .name = "collector",
      .about = "Install an OpenTelemetry collector on this host (beta)",
      .long_after_help = R"(Example:
  corvane --beta collector install --dry-run)",
      .beta = true,
      .subcommands = args::commands(install_command()),
  };
}

} // namespace corvane::commands
