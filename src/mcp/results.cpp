#include "mcp/results.h"

#include "base/text.h"
#include "base/unicode.h"
#include "config/urls.h"
#include "core/errors.h"
#include "mcp/shorten.h"

namespace corvane::mcp {

namespace {

using core::ErrorCategory;

constexpr size_t rows_shown = 20;
constexpr size_t row_width = 240;

[[noreturn]] void fail_invalid(std::string_view message) {
  core::fail({ErrorCategory::server, "mcp_workflow_result_invalid"}, message);
}

[[noreturn]] void fail_incompatible(std::string_view reason) {
  fail_invalid(fmt::format("MCP workflow returned an incompatible result: {}", reason));
}

bool is_text_item(const json::Value& item) { return item["type"] == "text"; }

/// Null when there is none. Servers wrap what is not an object as {"result": ...}.
template <class Result> Result* structured_data(Result& result) {
  Result* data = result.find("structuredContent");
  if (data == nullptr || data->is_null()) return nullptr;
  Result* wrapped = data->find("result");
  return wrapped != nullptr && data->if_object()->size() == 1 ? wrapped : data;
}

const json::Value& workflow_result_value(const json::Value& result) {
  if (const json::Value* data = structured_data(result)) return *data;
  const auto items = result["content"].elements();
  const auto item = std::ranges::find_if(items, is_text_item);
  if (item != items.end() && item->find("text") != nullptr) return (*item)["text"];
  fail_invalid("MCP tool result has neither structuredContent nor text content");
}

core::SafeText required_text_property(const json::Value& object, std::string_view key) {
  if (const auto* text = object[key].if_string()) return core::safe_text(*text);
  fail_incompatible(fmt::format("result property `{}` is not text", key));
}

std::optional<core::SafeText> optional_text_property(const json::Value& object,
                                                     std::string_view key) {
  if (object[key].is_null()) return std::nullopt;
  if (const auto* text = object[key].if_string()) return core::safe_text(*text);
  fail_incompatible(fmt::format("result property `{}` is not text or null", key));
}

std::string terminal_safe_lines(std::string_view text) {
  std::vector<std::string> lines;
  for (std::string_view line : base::split(text, '\n')) {
    if (line.ends_with('\r') && line.end() != text.end()) line.remove_suffix(1);
    lines.push_back(core::terminal_safe(line).text);
  }
  if (lines.back().empty()) lines.pop_back();
  return base::join(lines, "\n");
}

std::string_view failure_text(const json::Value& result) {
  for (const json::Value& item : result["content"].elements()) {
    if (is_text_item(item) && !base::trim(item["text"].text()).empty()) return item["text"].text();
  }
  const std::string_view message = result["structuredContent"]["message"].text();
  return base::trim(message).empty() ? "" : message;
}

json::Value failure_details(const json::Value& structured) {
  json::Object details;
  for (const auto* key : {"code", "next_action"}) {
    if (const auto* text = structured[key].if_string())
      details.set(key, shorten_to_width(*text, 512));
  }
  if (const json::Array* projects = structured["available_projects"].if_array()) {
    json::Array names;
    for (const json::Value& project :
         std::span(*projects).first(std::min<size_t>(projects->size(), 32))) {
      if (const auto* name = project.if_string()) names.emplace_back(shorten_to_width(*name, 128));
    }
    details.set("available_projects", std::move(names));
  }
  return details.empty() ? json::Value() : json::Value(std::move(details));
}

const json::Value& token_context_object(const json::Value& result) {
  const json::Value& context = workflow_result_value(result);
  if (context.if_object() == nullptr) fail_incompatible("token context is not an object");
  return context;
}

template <class Read> auto read_project_entries(const json::Value& result, Read read) {
  const json::Array* entries = workflow_result_value(result).if_array();
  if (entries == nullptr) fail_incompatible("project list is not an array");
  std::vector<decltype(read(result, "", ""))> projects;
  for (const json::Value& entry : *entries) {
    if (entry.if_object() == nullptr) fail_incompatible("project entry is not an object");
    const core::SafeText organization = required_text_property(entry, "organization_name");
    projects.push_back(read(entry, organization, required_text_property(entry, "project_name")));
  }
  return projects;
}

std::string render_row(size_t number, const json::Value& row) {
  std::string text = json::to_text(row, {.terminal_safe = true});
  if (base::count_characters(text) > row_width)
    text = fmt::format("{}…", base::first_characters(text, row_width - 1));
  return fmt::format("\n{:4}  {}", number, text);
}

} // namespace

void check_tool_result_error(const json::Value& result, std::string_view tool_name) {
  if (result["isError"] != true) return;
  const std::string_view text = failure_text(result);
  const std::string outcome =
      text.empty() ? "reported an application error" : fmt::format("failed: {}", text);
  throw core::CommandFailure(
      {{ErrorCategory::application, "mcp_tool_failed"},
       fmt::format("Corvane MCP tool `{}` {}", shorten_to_width(tool_name, 80), outcome),
       failure_details(result["structuredContent"])});
}

json::Value extract_tool_result(json::Value result) {
  constexpr std::string_view malformed = "MCP tool result has malformed or missing result content";
  json::Value* content = result.find("content");
  json::Array* items = content != nullptr ? content->if_array() : nullptr;
  json::Object both;
  if (json::Value* data = structured_data(result)) {
    if (items != nullptr) std::erase_if(*items, is_text_item);
    if (items == nullptr || items->empty()) return std::move(*data);
    both.set("result", std::move(*data));
  } else if (items == nullptr) {
    fail_invalid(malformed);
  } else if (items->size() == 1 && is_text_item(items->front())) {
    const json::Value& text = items->front()["text"];
    if (text.if_string() == nullptr) fail_invalid(malformed);
    return json::try_parse(text.text()).value_or(text);
  }
  both.set("content", std::move(*items));
  return both;
}

TokenContext read_token_context(const json::Value& result) {
  const json::Value& object = token_context_object(result);
  TokenContext context;
  if (object["scopes"].if_array() == nullptr)
    fail_incompatible("token context has no scopes array");
  for (const json::Value& scope : object["scopes"].elements()) {
    if (scope.if_string() == nullptr) fail_incompatible("scope is not text");
    context.scopes.push_back(core::safe_text(scope.text()));
  }
  if (const json::Value& project = object["project"]; !project.is_null()) {
    if (project.if_object() == nullptr)
      fail_incompatible("token project is neither an object nor null");
    context.project = TokenProject{required_text_property(project, "id"),
                                   optional_text_property(project, "project_name")};
  }
  context.organization_name = required_text_property(object, "organization_name");
  context.user_name = optional_text_property(object, "user_name");
  context.user_email = optional_text_property(object, "user_email");
  return context;
}

std::string read_token_organization(const json::Value& result) {
  return required_text_property(token_context_object(result), "organization_name").text();
}

std::vector<std::string> project_list_lines(const json::Value& result) {
  return read_project_entries(result, [](const json::Value& entry, std::string_view organization,
                                         std::string_view project) {
    return fmt::format("{}/{}\t{}", organization, project,
                       required_text_property(entry, "id").text());
  });
}

json::Array project_list_records(const json::Value& result) {
  json::Array records = read_project_entries(
      result, [](const json::Value&, std::string_view organization, std::string_view project) {
        return json::Value(
            json::Object{{"organization_name", organization}, {"project_name", project}});
      });
  std::ranges::stable_sort(records, {},
                           [](const json::Value& record) { return json::to_text(record); });
  return records;
}

LinkResult read_link_result(const json::Value& result, bool handoff_requested) {
  const json::Value& link = workflow_result_value(result);
  const std::string* text = link.if_string();
  LinkResult read{.handoff = handoff_requested};
  if (text == nullptr) {
    if (link.if_object() == nullptr) fail_incompatible("link result is neither text nor an object");
    read.handoff = handoff_requested && link["handoff_url"].if_string() != nullptr;
    text = link[read.handoff ? "handoff_url" : "url"].if_string();
    if (text == nullptr) fail_incompatible("link result has no URL");
    if (const auto* reason = link["reason"].if_string()) read.reason = terminal_safe_lines(*reason);
  }
  const auto url = config::try_parse_browser_url(*text);
  if (!url)
    core::fail({ErrorCategory::server, "mcp_link_invalid"},
               "MCP tool returned an unsafe browser URL");
  read.url = *url;
  return read;
}

std::string render_text_result(const json::Value& result) {
  const std::string* text = workflow_result_value(result).if_string();
  if (text == nullptr) fail_incompatible("tool result is not text");
  return terminal_safe_lines(*text);
}

std::string render_query_result(json::Value result) {
  json::Value* structured = structured_data(result);
  const json::Value data =
      structured != nullptr ? std::move(*structured) : extract_tool_result(std::move(result));
  if (data.if_object() == nullptr) fail_incompatible("query result is not an object");
  for (const auto* key : {"rows", "columns"}) {
    if (data[key].if_array() == nullptr)
      fail_incompatible(fmt::format("query result has no {} array", key));
  }

  const auto rows = data["rows"].elements();
  if (rows.empty()) return "No rows returned.";
  std::string text = fmt::format("Returned {} row(s) across {} column(s).", rows.size(),
                                 data["columns"].elements().size());
  for (size_t i = 0; i < std::min(rows.size(), rows_shown); ++i) text += render_row(i + 1, rows[i]);
  if (rows.size() <= rows_shown) return text;
  return fmt::format("{}\n... {} more row(s) omitted from human output; use --output json for the "
                     "complete result.",
                     text, rows.size() - rows_shown);
}

} // namespace corvane::mcp
