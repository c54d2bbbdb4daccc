#pragma once

// What the `mcp` subcommands share.

#include "commands/context.h"
#include "mcp/credentials.h"
#include "project/current_project.h"

namespace corvane::commands {

args::Command mcp_tools_command();
args::Command mcp_call_command();
args::Command mcp_query_command();
args::Command mcp_projects_command();
args::Command mcp_context_command();
args::Command mcp_link_command();

constexpr args::Argument tool_name_argument{
    .name = "NAME",
    .help = "Exact tool name from `mcp tools list`",
    .required = true,
};

constexpr args::Argument mcp_project_option{
    .name = "--project",
    .value_name = "PROJECT",
    .help = "Project name; defaults to this directory's .corvane configuration",
};

mcp::CredentialChoice choose_mcp_credential(const Context& context);

/// Prints the server, the organization and the identity of the credential that `credentials`
/// allow: `mcp context` any, `whoami` the saved sign-in only.
void report_login_context(const Context& context, mcp::Credentials credentials);

/// The text of whichever of the three sources was given, within 1 MiB.
std::string read_mcp_input(const Context& context, const args::Argument& text,
                           const args::Argument& file);

/// Sets `key` when `argument` was given.
void pass_on(const Context& context, const args::Argument& argument, std::string_view key,
             json::Object& arguments);

/// This directory's project, for tool arguments that name none.
project::DefaultProject default_project(const mcp::CredentialChoice& choice,
                                        const json::Object& arguments);

/// Sets the default project, if there is one, once the session has confirmed it.
void add_default_project(const project::DefaultProject& project, mcp::WorkflowSession& session,
                         json::Object& arguments);

/// Opens a session, and calls a tool that takes a project. `use` gets the result before the session
/// ends.
void call_for_project(const mcp::CredentialChoice& choice, const mcp::WorkflowTool& tool,
                      json::Object arguments, const std::function<void(json::Value)>& use);

} // namespace corvane::commands
