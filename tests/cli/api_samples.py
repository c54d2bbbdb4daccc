"""Answers and bodies of the REST API, with the members in the order in which people see them."""

ID = "0000000a-0000-0000-0000-000000000000"
TIME = "2026-01-02T03:04:05.500+02:00"


def record(nulls="", **members):
    return dict(sorted((dict.fromkeys(nulls.split()) | members).items()))


def stamped(nulls="", **members):
    return record(nulls, id=ID, created_at=TIME, **members)


AUTHORS = "created_by_name updated_at updated_by_name"

PROJECT = stamped("description", organization_name="acme", project_name="shop", visibility="public")
LISTED_PROJECT = record(**PROJECT, updated_at=TIME, project_role_name=None)
TOKEN = stamped("description expires_at", project_id=ID, token="sample-token-secret")
ROTATED_TOKEN = record(**TOKEN, previous_token_expires_at=TIME)
READ_TOKEN = stamped(
    "created_by_name description expires_at",
    active=True,
    project_id=ID,
    project_name="shop",
    token_prefix="sa",
)
WRITE_TOKEN = record(
    "frontend_application_id frontend_application_name",
    **READ_TOKEN,
    frontend_application_deleted=False,
)

CHANNEL_BODY = {"config": {"recipients": ["ada@example.com"], "type": "email"}, "label": "on call"}
CHANNEL = stamped(AUTHORS, **CHANNEL_BODY, active=True, organization_id=ID)

ALERT_BODY = record(
    frequency="PT1M",
    name="slow",
    notify_when="has_matches",
    query="SELECT 1",
    time_window="PT5M",
    watermark="PT0S",
)
ALERT = stamped(
    f"{AUTHORS} description snoozed_until slo_id",
    **ALERT_BODY,
    active=True,
    environments=[],
    organization_id=ID,
    project_id=ID,
    channel_assignments=[{"channel_id": ID, "schedule_id": None}],
    channels=[record("schedule_id", **CHANNEL)],
    suppression={"evaluated": True, "reason": "snoozed", "until": TIME},
)
LISTED_ALERT = record(
    "fired has_errors has_matches last_run result_length", **ALERT, result=[{"a": 1.0}]
)
SAVED_ALERT = record(
    **ALERT, query_check={"duration_ms": None, "message": "", "status": "slow", "timed_out": False}
)

AUDIT_ENTRY = stamped(
    "organization_name project_name record_id resource_type user_name",
    action="LOGIN",
    ip_address="192.0.2.1",
)
AUDIT_DETAIL = record(**AUDIT_ENTRY, metadata={"a": [None]})

USAGE = {
    "billing_period": {"anchor_day": 1, "end": "2026-01-31", "start": "2026-01-01"},
    "cost": record(
        currency="usd",
        discount=0.0,
        included_observations_value=1.5,
        price_per_million_observations=2.0,
        total_cost=0.1,
        usage_cost=0.1,
    ),
    "organization": "acme",
    "plan": "team",
    "usage": record(
        billable_observations=2**40,
        breakdown={"metrics": 2**31, "spans": 2**32},
        included_observations=0,
        total_observations=2**40,
        project_breakdown=[{"observations": 2**40, "project_id": ID, "project_name": "shop"}],
    ),
}

PLUGIN = {"kind": "Chart", "spec": None}
LIST_VARIABLE = record(
    allowAllValue=False, allowMultiple=True, defaultValue=["a"], name="v", plugin=PLUGIN
)
GRID = {
    "kind": "Grid",
    "spec": {"items": [record(content={"$ref": "#/p"}, height=1, width=1, x=0, y=-1)]},
}
DEFINITION = {
    "kind": "Dashboard",
    "metadata": {"name": "d", "project": "shop"},
    "spec": record(
        "display duration",
        layouts=[GRID],
        refreshInterval="1m",
        variables=[{"kind": "ListVariable", "spec": LIST_VARIABLE}],
        panels={
            "p": {
                "kind": "Panel",
                "spec": {
                    "display": {"name": "p"},
                    "links": [{"targetBlank": True}],
                    "plugin": PLUGIN,
                },
            }
        },
    ),
}
DASHBOARD_SUMMARY = stamped(
    AUTHORS, dashboard_name="d", dashboard_slug="d", project_id=ID, version=1
)
DASHBOARD = record(**DASHBOARD_SUMMARY, definition=DEFINITION)

MAPPING = {
    "group_organization_mapping": [
        {"group_id": "g", "organization_roles": [{"organization_name": "acme", "role": "admin"}]}
    ]
}

ORGANIZATION = stamped(
    "avatar billing_email description github_handle location organization_display_name "
    "planless_grace_period_ends_at spending_cap spending_cap_reached_at",
    ai_enabled=True,
    ai_training_enabled=False,
    gateway_enabled=True,
    has_admin_panel=False,
    organization_name="acme",
    links=[{"icon": "i", "name": "n", "url": "u"}],
    subscription_plan="non_stripe",
    updated_at=TIME,
)

SCIM_GROUP = record(displayName="g", id="g", meta={"resourceType": "Group"}, schemas=[])
SCIM_USER = record(
    active=True,
    emails=[record(primary=True, type="work", value="a@b")],
    id="u",
    meta={"resourceType": "User"},
    name={"givenName": "Ada"},
    schemas=[],
    userName="ada",
)
SCIM_PAGE = record(Resources=[SCIM_USER], itemsPerPage=1, schemas=[], startIndex=1, totalResults=1)

ROLLOUT = {"labels": {"live": 1.0}}
CONDITIONS = [
    {"kind": "value-matches-regex", "attribute": "a", "pattern": "^x"},
    {"kind": "key-is-present", "attribute": "a"},
]
VARIABLE_CONFIG = record(
    "description",
    labels={"live": {"serialized_value": "1", "version": 1, "ref": "r"}},
    name="v",
    rollout=ROLLOUT,
    overrides=[{"conditions": CONDITIONS, "rollout": ROLLOUT}],
)
VARIABLE_BODY = record(
    "description json_schema",
    name="v",
    rollout=ROLLOUT,
    overrides=[{"conditions": [{"value": None}], "name": None, "rollout": ROLLOUT}],
)
LABEL = record(
    "serialized_value target_label updated_by updated_by_name version_id version_number",
    id=ID,
    label="live",
    target_type="label",
    updated_at=TIME,
    variable_definition_id=ID,
)
VARIABLE = stamped(
    "aliases created_by_name display_name example latest_version prompt_slug "
    "template_inputs_schema type_id type_name updated_by_name",
    **VARIABLE_BODY,
    external=False,
    kind="prompt",
    labels={"live": LABEL},
    project_id=ID,
    updated_at=TIME,
)
