#pragma once

#include "platform/operation.h"

namespace corvane::platform {

struct ReadTokenRead {
  bool active;
  base::DateTime created_at;
  json::Nullable<std::string> created_by_name;
  json::Nullable<std::string> description;
  json::Nullable<base::DateTime> expires_at;
  base::Uuid id;
  base::Uuid project_id;
  std::string project_name;
  std::string token_prefix;
};
JSON_RECORD(ReadTokenRead, active, created_at, created_by_name, description, expires_at, id,
            project_id, project_name, token_prefix);

struct WriteTokenRead {
  bool active;
  base::DateTime created_at;
  json::Nullable<std::string> created_by_name;
  json::Nullable<std::string> description;
  json::Nullable<base::DateTime> expires_at;
  bool frontend_application_deleted;
  json::Nullable<base::Uuid> frontend_application_id;
  json::Nullable<std::string> frontend_application_name;
  base::Uuid id;
  base::Uuid project_id;
  std::string project_name;
  std::string token_prefix;
};
JSON_RECORD(WriteTokenRead, active, created_at, created_by_name, description, expires_at,
            frontend_application_deleted, frontend_application_id, frontend_application_name, id,
            project_id, project_name, token_prefix);

struct CreateReadTokenInput {
  std::optional<base::DateTime> expires_at;
};
JSON_RECORD(CreateReadTokenInput, expires_at);

struct CreateWriteTokenInput {
  std::optional<base::DateTime> expires_at;
};
JSON_RECORD(CreateWriteTokenInput, expires_at);

struct RotateWriteTokenInput {
  json::ThreeState<int32_t> grace_period_hours;
};
JSON_RECORD(RotateWriteTokenInput, grace_period_hours);

// The next three hold the token itself, which the platform shows only once.

/// A new or rotated read token, or a new write token. The platform names the two answers apart, and
/// so do the messages about them.
struct TokenWithSecretRead {
  base::DateTime created_at;
  json::Nullable<std::string> description;
  json::Nullable<base::DateTime> expires_at;
  base::Uuid id;
  base::Uuid project_id;
  std::string token;
};
JSON_RECORD(TokenWithSecretRead, created_at, description, expires_at, id, project_id, token);
using ReadTokenPublicApiRead = json::Named<"ReadTokenPublicApiRead", TokenWithSecretRead>;
using CreateWriteTokenOutput = json::Named<"CreateWriteTokenOutput", TokenWithSecretRead>;

struct RotateWriteTokenOutput {
  base::DateTime created_at;
  json::Nullable<std::string> description;
  json::Nullable<base::DateTime> expires_at;
  base::Uuid id;
  base::DateTime previous_token_expires_at;
  base::Uuid project_id;
  std::string token;
};
JSON_RECORD(RotateWriteTokenOutput, created_at, description, expires_at, id,
            previous_token_expires_at, project_id, token);

constexpr Operation<Nothing, std::vector<ReadTokenRead>> list_read_tokens{
    "GET", "/v1/projects/{}/read-tokens/"};
constexpr Operation<std::optional<CreateReadTokenInput>, ReadTokenPublicApiRead> create_read_token{
    "POST", "/v1/projects/{}/read-tokens/"};
constexpr Operation<Nothing, ReadTokenPublicApiRead> rotate_read_token{
    "POST", "/v1/projects/{}/read-tokens/{}/rotate/"};
constexpr Operation<Nothing, Nothing> expire_read_token{"PATCH",
                                                        "/v1/projects/{}/read-tokens/{}/expire/"};
constexpr Operation<Nothing, Nothing> revoke_read_token{"DELETE",
                                                        "/v1/projects/{}/read-tokens/{}/"};
constexpr Operation<Nothing, std::vector<WriteTokenRead>> list_write_tokens{
    "GET", "/v1/projects/{}/write-tokens/"};
constexpr Operation<std::optional<CreateWriteTokenInput>, CreateWriteTokenOutput>
    create_write_token{"POST", "/v1/projects/{}/write-tokens/"};
constexpr Operation<std::optional<RotateWriteTokenInput>, RotateWriteTokenOutput>
    rotate_write_token{"POST", "/v1/projects/{}/write-tokens/{}/rotate/"};
constexpr Operation<Nothing, Nothing> expire_write_token{"PATCH",
                                                         "/v1/projects/{}/write-tokens/{}/expire/"};
constexpr Operation<Nothing, Nothing> revoke_write_token{"DELETE",
                                                         "/v1/projects/{}/write-tokens/{}/"};

} // namespace corvane::platform
