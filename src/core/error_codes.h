#pragma once

// Every code that a failure can carry, with the categories under which it appears. Scripts branch
// on these codes, so a code never changes once it is here. `make docs` prints docs/errors.md from
// this file, and a failure built with a code that is missing here does not compile. It also adds
// each new code to core/released_error_codes.txt, which keeps every code once released, and a unit
// test fails while a code there is missing here.

#include <array>
#include <cstdint>
#include <string_view>

namespace corvane::core {

/// The value is also the exit status.
enum class ErrorCategory : uint8_t {
  application = 1,
  usage = 2,
  authentication = 3,
  permission = 4,
  capability = 5,
  transport = 6,
  server = 7,
  partial = 8,
  declined = 9,
  interrupt = 130,
};

struct CategoryDescription {
  ErrorCategory category;
  std::string_view name; ///< as envelopes write it
  std::string_view meaning;
};

inline constexpr auto error_categories = std::to_array<CategoryDescription>({
    {ErrorCategory::application, "application", "The work itself failed."},
    {ErrorCategory::usage, "usage",
     "The arguments, the environment or the directory do not allow the command."},
    {ErrorCategory::authentication, "authentication",
     "There is no credential, or it was rejected."},
    {ErrorCategory::permission, "permission", "The credential may not do this."},
    {ErrorCategory::capability, "capability", "The server does not offer what the command needs."},
    {ErrorCategory::transport, "transport",
     "The server could not be reached, or the connection to it failed."},
    {ErrorCategory::server, "server",
     "The server failed, or gave an answer that is cut short or makes no sense."},
    {ErrorCategory::partial, "partial", "Some of the work was done; the message says which."},
    {ErrorCategory::declined, "declined", "A confirmation or a choice was declined."},
    {ErrorCategory::interrupt, "interrupt", "The command was interrupted."},
});

/// The categories under which a code appears: `application | usage`.
class Categories {
public:
  constexpr Categories(ErrorCategory category) : bits_(bit_of(category)) {}

  /// A code whose category follows the HTTP status that the server answered with.
  static constexpr Categories from_answer() { return Categories(answer_bit); }

  constexpr bool contains(ErrorCategory category) const { return (bits_ & bit_of(category)) != 0; }
  constexpr bool follows_answer() const { return (bits_ & answer_bit) != 0; }

  constexpr Categories operator|(Categories other) const { return Categories(bits_ | other.bits_); }

private:
  static constexpr uint16_t answer_bit = 1U << error_categories.size();

  constexpr explicit Categories(unsigned bits) : bits_(static_cast<uint16_t>(bits)) {}

  static constexpr unsigned bit_of(ErrorCategory category) {
    unsigned index = 0;
    while (error_categories[index].category != category) ++index;
    return 1U << index;
  }

  uint16_t bits_;
};

constexpr Categories operator|(ErrorCategory first, Categories rest) {
  return Categories(first) | rest;
}

struct ListedCode {
  std::string_view code;
  Categories categories;
};

/// In byte order, which the build checks. A code is listed with every category that a failure
/// may give it, or with `from_answer`.
inline constexpr auto error_codes = [] {
  using enum ErrorCategory;
  const Categories from_answer = Categories::from_answer();
  return std::to_array<ListedCode>({
      {"api_authentication_failed", authentication},
      {"api_configuration_failed", application},
      {"api_confirmation_failed", application},
      {"api_confirmation_required", usage},
      {"api_credentials_failed", authentication},
      {"api_failed", application},
      {"api_headless_key_required", permission},
      {"api_json_file_unreadable", usage},
      {"api_json_invalid", usage},
      {"api_json_invalid_utf8", usage},
      {"api_json_read_failed", application},
      {"api_json_too_large", usage},
      {"api_key_created_invalid", partial},
      {"api_key_created_output_failed", partial},
      {"api_key_invalid", usage | authentication},
      {"api_key_organization_mismatch", authentication},
      {"api_key_permission_unknown", usage},
      {"api_key_project_invalid", usage},
      {"api_key_scope_unknown", usage},
      {"api_mutation_binding_mismatch", partial},
      {"api_mutation_declined", declined},
      {"api_one_time_output_failed", partial},
      {"api_permission_denied", permission},
      {"api_project_binding_mismatch", partial},
      {"api_project_context_failed", application},
      {"api_project_target_mismatch", usage},
      {"api_request_failed", application},
      {"api_response_invalid", server},
      {"api_server_failed", server},
      {"api_timestamp_invalid", usage},
      {"api_transport_failed", transport},
      {"auth_switch_cancelled", declined},
      {"auth_target_required", usage},
      {"authentication_failed", authentication},
      {"beta_required", usage},
      {"claude_remove_confirmation_required", usage},
      {"claude_telemetry_failed", application},
      {"codex_config_failed_after_token_creation", partial},
      {"codex_exporter_failed", application},
      {"codex_project_failed", application},
      {"codex_token_failed", application},
      {"collector_ca_file_invalid", usage},
      {"collector_config_invalid", usage},
      {"collector_config_stage_failed", application},
      {"collector_confirmation_failed", application},
      {"collector_confirmation_required", usage},
      {"collector_credential_invalid", server},
      {"collector_download_failed", transport},
      {"collector_endpoint_invalid", usage},
      {"collector_enrollment_failed", application},
      {"collector_host_id_missing", capability},
      {"collector_install_declined", declined},
      {"collector_install_failed", application},
      {"collector_label_invalid", usage},
      {"collector_name_required", usage},
      {"collector_opamp_url_invalid", server},
      {"collector_package_manager_missing", capability},
      {"collector_platform_unsupported", capability},
      {"collector_policies_failed", application},
      {"collector_policy_ambiguous", usage},
      {"collector_policy_missing", application},
      {"collector_policy_picker_failed", application},
      {"collector_policy_required", usage},
      {"collector_policy_unknown", usage},
      {"collector_project_ambiguous", usage},
      {"collector_project_failed", application},
      {"collector_project_not_found", usage},
      {"collector_project_required", usage},
      {"collector_repo_url_invalid", usage},
      {"collector_token_invalid", usage},
      {"collector_token_required", usage},
      {"collector_write_token_failed", application},
      {"command_failed", application},
      {"completion_install_failed", application | usage},
      {"conflicting_output", usage},
      {"current_project_ambiguous", server},
      {"current_project_invalid", usage},
      {"current_project_not_found", application},
      {"current_project_target_mismatch", usage},
      {"doctor_output_invalid", application},
      {"doctor_repair_confirmation_required", usage},
      {"doctor_repair_failed", application},
      {"fleet_policies_unbounded", server},
      {"fleet_unavailable", capability},
      {"gateway_key_missing", application},
      {"gateway_key_output_failed", application},
      {"gateway_key_storage_failed", partial},
      {"gateway_proxy_failed", application},
      {"gateway_remove_confirmation_required", usage},
      {"gateway_setup_failed", application},
      {"init_mode_required", usage},
      {"init_permission_multiple", usage},
      {"init_permission_required", usage},
      {"init_permission_unsupported", usage},
      {"init_project_required", usage},
      {"init_query_permission_unsupported", usage},
      {"initialization_failed", application | usage},
      {"input_too_large", usage},
      {"invalid_arguments", usage},
      {"jsonl_requires_stream", usage},
      {"login_required", authentication},
      {"mcp_application_failed", application},
      {"mcp_authentication_required", authentication},
      {"mcp_call_declined", declined},
      {"mcp_capability_unavailable", capability},
      {"mcp_confirmation_required", usage},
      {"mcp_discovery_limit", server},
      {"mcp_http_client_failed", transport},
      {"mcp_image_destination_invalid", usage},
      {"mcp_image_invalid", server},
      {"mcp_image_save_failed", application},
      {"mcp_initialize_failed", application | usage | server},
      {"mcp_input_not_object", usage},
      {"mcp_input_too_large", usage},
      {"mcp_link_invalid", server},
      {"mcp_local_failed", application},
      {"mcp_local_project_mismatch", usage},
      {"mcp_oauth_authorization_failed", authentication},
      {"mcp_oauth_authorization_invalid", authentication},
      {"mcp_oauth_callback_bind_failed", transport},
      {"mcp_oauth_callback_failed", transport},
      {"mcp_oauth_callback_invalid", authentication},
      {"mcp_oauth_callback_timeout", authentication},
      {"mcp_oauth_capability_unavailable", capability},
      {"mcp_oauth_failed", authentication},
      {"mcp_oauth_http_client_failed", transport},
      {"mcp_oauth_storage_failed", application},
      {"mcp_oauth_transport_failed", transport},
      {"mcp_pagination_limit", server},
      {"mcp_pagination_loop", server},
      {"mcp_permission_denied", permission},
      {"mcp_project_invalid", usage},
      {"mcp_project_not_supported", usage},
      {"mcp_protocol_unavailable", capability},
      {"mcp_query_empty", usage},
      {"mcp_query_source_invalid", usage},
      {"mcp_query_time_invalid", usage},
      {"mcp_query_window_invalid", usage},
      {"mcp_request_failed", server},
      {"mcp_timeout", transport},
      {"mcp_token_exchange_failed", authentication | server},
      {"mcp_token_exchange_invalid", authentication | server},
      {"mcp_token_exchange_response_failed", transport | server},
      {"mcp_token_exchange_transport_failed", transport},
      {"mcp_token_invalid", authentication},
      {"mcp_tool_failed", application},
      {"mcp_tool_not_found", capability},
      {"mcp_transport_failed", transport},
      {"mcp_workflow_contract_mismatch", capability},
      {"mcp_workflow_result_invalid", server},
      {"missing_input", usage},
      {"multiple_inputs", usage},
      {"oauth_profile_failed", application | usage},
      {"oauth_refresh_scope_rejected", permission},
      {"oauth_refresh_unavailable", server},
      {"organization_invalid", usage},
      {"organization_required", usage},
      {"output_write_failed", application},
      {"platform_oauth_authorization_invalid", authentication},
      {"platform_oauth_device_authorization_invalid", capability},
      {"platform_oauth_device_denied", authentication},
      {"platform_oauth_device_expired", authentication},
      {"platform_oauth_device_metadata_invalid", capability},
      {"platform_oauth_device_poll_failed", transport},
      {"platform_oauth_device_poll_rejected", server},
      {"platform_oauth_device_registration_failed", transport},
      {"platform_oauth_device_registration_invalid", capability},
      {"platform_oauth_device_registration_missing", capability},
      {"platform_oauth_metadata_invalid", capability},
      {"platform_oauth_par_endpoint_missing", capability},
      {"platform_oauth_par_metadata_invalid", capability},
      {"platform_oauth_par_rejected", from_answer},
      {"platform_oauth_par_response_invalid", capability},
      {"platform_oauth_par_transport_failed", transport},
      {"platform_oauth_resource_metadata_missing", capability},
      {"project_clean_confirmation_required", usage},
      {"project_clean_declined", declined},
      {"project_clean_failed", application},
      {"project_clean_prompt_failed", application},
      {"project_created_response_invalid", partial},
      {"project_created_token_failed", partial},
      {"project_invalid", usage},
      {"project_open_failed", application},
      {"project_read_token_created_invalid", partial},
      {"project_read_token_created_output_failed", partial},
      {"project_write_token_created_invalid", partial},
      {"project_write_token_created_output_failed", partial},
      {"proxy_launch_machine_output_unsupported", application},
      {"run_launch_failed", application},
      {"run_output_unsupported", usage},
      {"run_python_conflict", usage},
      {"run_target_invalid", usage},
      {"run_target_missing", usage},
      {"setup_agent_failed", application},
      {"setup_agent_launch_failed", application},
      {"setup_agent_unavailable", usage},
      {"setup_authentication_missing", usage},
      {"setup_browser_failed", usage},
      {"setup_cancelled", usage | declined},
      {"setup_cli_path_failed", application},
      {"setup_cli_path_unrepresentable", application},
      {"setup_interaction_disabled", usage},
      {"setup_machine_output_unsupported", usage},
      {"setup_project_failed", application},
      {"setup_project_invalid", usage},
      {"setup_project_missing", usage},
      {"setup_project_name_mismatch", usage},
      {"setup_project_organization_mismatch", usage},
      {"setup_project_required", usage},
      {"setup_project_target_mismatch", usage},
      {"setup_prompt_failed", application},
      {"setup_terminal_required", usage},
      {"skill_handoff_too_large", application},
      {"skill_reference_unknown", usage},
      {"skill_unknown", usage},
      {"target_invalid", usage},
      {"task_invalid", usage},
      {"token_exchange_audience_invalid", usage},
      {"token_exchange_client_failed", application},
      {"token_exchange_failed", from_answer},
      {"token_exchange_invalid", server},
      {"token_exchange_resource_invalid", usage},
      {"token_exchange_response_failed", transport},
      {"token_exchange_transport_failed", transport},
      {"version_check_failed", transport | server},
  });
}();

// Loops, not <algorithm>, which would add a quarter to the time of every file that includes this.
static_assert(
    [] {
      for (size_t index = 1; index < error_codes.size(); ++index) {
        if (error_codes[index - 1].code >= error_codes[index].code) return false;
      }
      return true;
    }(),
    "error_codes must be in byte order, each code once");

/// Not defined: a call from a constant expression stops the build with this name.
void error_code_missing_from_core_error_codes();
/// Not defined: a raise site whose category the table does not list for its code calls it.
void error_category_not_listed_for_this_code_in_core_error_codes();

/// A code of `error_codes`. Only a literal makes one, so every code is checked as it is compiled;
/// a code chosen at run time is a choice among such values.
class ErrorCode {
public:
  consteval ErrorCode(const char* code) : code_(listed(code).code) {}

  constexpr std::string_view text() const { return code_; }

  /// As the table lists them.
  consteval Categories categories() const { return listed(code_).categories; }

  /// `code == "login_required"` checks the literal too.
  constexpr bool operator==(const ErrorCode&) const = default;

private:
  static consteval const ListedCode& listed(std::string_view code) {
    size_t low = 0;
    size_t high = error_codes.size();
    while (low < high) {
      const size_t middle = (low + high) / 2;
      const ListedCode& found = error_codes[middle];
      if (found.code == code) return found;
      if (found.code < code) {
        low = middle + 1;
      } else {
        high = middle;
      }
    }
    error_code_missing_from_core_error_codes();
    return error_codes.front();
  }

  std::string_view code_;
};

/// The categories that a code listed with `from_answer` may take.
inline constexpr Categories answer_categories = ErrorCategory::authentication |
                                                ErrorCategory::permission |
                                                ErrorCategory::capability | ErrorCategory::server;

/// The category and the code of one failure, as its raise site writes them:
/// `{ErrorCategory::usage, "beta_required"}`. Only constants make one, and the category must be one
/// that `error_codes` lists for the code, so that the table, and docs/errors.md, say what the
/// command does. A category that depends on the case is a choice among such pairs.
class Classification {
public:
  consteval Classification(ErrorCategory category, ErrorCode code)
      : category_(category), code_(code) {
    const Categories listed = code.categories();
    if (listed.contains(category)) return;
    if (listed.follows_answer() && answer_categories.contains(category)) return;
    error_category_not_listed_for_this_code_in_core_error_codes();
  }

  constexpr ErrorCategory category() const { return category_; }
  constexpr ErrorCode code() const { return code_; }

private:
  ErrorCategory category_;
  ErrorCode code_;
};

/// A caller's code, for a routine that fails with it under a category of its own: the build checks
/// the pair where the caller writes the code.
template <ErrorCategory routine_category> struct CodeUnder : Classification {
  consteval CodeUnder(const char* code) : Classification(routine_category, code) {}
  consteval CodeUnder(ErrorCode code) : Classification(routine_category, code) {}
};

} // namespace corvane::core
