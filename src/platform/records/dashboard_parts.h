#pragma once

#include "json/record.h"

namespace corvane::platform {

struct DashboardPlugin {
  std::string kind;
  json::Value spec;
};
JSON_RECORD(DashboardPlugin, kind, spec);

struct DashboardDisplay {
  json::ThreeState<std::string> description;
  json::Nullable<std::string> name;
};
JSON_RECORD(DashboardDisplay, description, name);

struct DashboardDatasourceSpec {
  std::optional<bool> is_default;
  json::Nullable<DashboardDisplay> display;
  DashboardPlugin plugin;
};
JSON_RECORD(DashboardDatasourceSpec, (is_default, "default"), display, plugin);

struct DashboardVariableDisplay {
  std::optional<std::string> description;
  std::optional<bool> hidden;
  std::optional<std::string> name;
};
JSON_RECORD(DashboardVariableDisplay, description, hidden, name);

struct DashboardTextVariableSpec {
  std::optional<bool> constant;
  std::optional<DashboardVariableDisplay> display;
  std::string name;
  std::string value;
};
JSON_RECORD(DashboardTextVariableSpec, constant, display, name, value);

struct DashboardListVariableSpec {
  bool allow_all_value;
  bool allow_multiple;
  std::optional<std::string> capturing_regexp;
  std::optional<std::string> custom_all_value;
  json::ThreeState<json::Value> default_value;
  std::optional<DashboardVariableDisplay> display;
  std::string name;
  DashboardPlugin plugin;
  std::optional<std::string> sort;
};
JSON_RECORD(DashboardListVariableSpec, (allow_all_value, "allowAllValue"),
            (allow_multiple, "allowMultiple"), (capturing_regexp, "capturingRegexp"),
            (custom_all_value, "customAllValue"), (default_value, "defaultValue"), display, name,
            plugin, sort);

struct DashboardTextVariable {
  json::Tag<"TextVariable"> kind = {};
  DashboardTextVariableSpec spec;
};
JSON_RECORD(DashboardTextVariable, kind, spec);

struct DashboardListVariable {
  json::Tag<"ListVariable"> kind = {};
  DashboardListVariableSpec spec;
};
JSON_RECORD(DashboardListVariable, kind, spec);

using DashboardVariable =
    json::Tagged<"DashboardVariable", "kind", DashboardTextVariable, DashboardListVariable>;

struct DashboardPanelDisplay {
  std::optional<std::string> description;
  std::string name;
};
JSON_RECORD(DashboardPanelDisplay, description, name);

struct DashboardPanelLink {
  std::optional<std::string> name;
  std::optional<bool> render_variables;
  std::optional<bool> target_blank;
  std::optional<std::string> tooltip;
  std::optional<std::string> url;
};
JSON_RECORD(DashboardPanelLink, name, (render_variables, "renderVariables"),
            (target_blank, "targetBlank"), tooltip, url);

struct DashboardQuery {
  std::string kind;
  json::Value spec;
};
JSON_RECORD(DashboardQuery, kind, spec);

struct DashboardPanelSpec {
  DashboardPanelDisplay display;
  std::optional<std::vector<DashboardPanelLink>> links;
  DashboardPlugin plugin;
  std::optional<std::vector<DashboardQuery>> queries;
  std::optional<std::vector<DashboardVariable>> variables;
};
JSON_RECORD(DashboardPanelSpec, display, links, plugin, queries, variables);

struct DashboardPanel {
  json::Tag<"Panel"> kind = {};
  DashboardPanelSpec spec;
};
JSON_RECORD(DashboardPanel, kind, spec);

struct DashboardCollapse {
  bool open;
};
JSON_RECORD(DashboardCollapse, open);

struct DashboardGridDisplay {
  std::optional<DashboardCollapse> collapse;
  std::optional<std::string> title;
};
JSON_RECORD(DashboardGridDisplay, collapse, title);

struct PanelRef {
  std::string ref;
};
JSON_RECORD(PanelRef, (ref, "$ref"));

struct DashboardGridItem {
  PanelRef content;
  int32_t height;
  int32_t width;
  int32_t x;
  int32_t y;
};
JSON_RECORD(DashboardGridItem, content, height, width, x, y);

struct DashboardGridSpec {
  std::optional<DashboardGridDisplay> display;
  std::vector<DashboardGridItem> items;
};
JSON_RECORD(DashboardGridSpec, display, items);

struct DashboardLayout {
  json::Tag<"Grid"> kind = {};
  DashboardGridSpec spec;
};
JSON_RECORD(DashboardLayout, kind, spec);

} // namespace corvane::platform
