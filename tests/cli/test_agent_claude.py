import json

import pytest
from harness import PROJECT_TOKEN, mode_of, write

CONTENT = ["USER_PROMPTS", "ASSISTANT_RESPONSES", "TOOL_DETAILS", "TOOL_CONTENT", "RAW_API_BODIES"]


class Claude:
    """`agent claude`, and the files that it edits."""

    def __init__(self, corvane):
        self.corvane = corvane
        self.file = corvane.home / ".claude/settings.json"
        self.receipt = corvane.home / ".claude/.corvane-telemetry.json"

    def __call__(self, *words, **options):
        return self.corvane.json("--beta", "agent", "claude", *words, **options)

    @property
    def settings(self):
        return json.loads(self.file.read_text())

    @property
    def status(self):
        return self("status").data["status"]

    def edit_env(self, **changes):
        env = {
            name: value
            for name, value in (self.settings["env"] | changes).items()
            if value is not None
        }
        write(self.file, json.dumps(self.settings | {"env": env}))

    def run_helper(self, **overrides):
        return self.corvane.shell(
            self.settings["otelHeadersHelper"], self.settings["env"] | overrides
        )


@pytest.fixture
def claude(connected):
    return Claude(connected)


def test_configure_and_remove_keep_the_users_values(claude, platform):
    own = {
        "a": [2**64 - 1, -(2**63), 0.1, {}, []],
        "apiKeyHelper": "é",
        "env": {"OTEL_SERVICE_NAME": "mine"},
    }
    text = json.dumps(own, indent=2, ensure_ascii=False) + "\n"
    write(claude.file, text)

    assert claude("configure").data == {
        "capture": "full",
        "credential": "not_checked",
        "credential_source": "project_write_token",
        "destination": platform.origin,
        "gateway": "unchanged",
        "organization": "acme",
        "project": "checkout",
        "requested_destination": platform.origin,
        "settings_path": str(claude.file),
        "status": "configured",
    }
    assert claude.settings["env"] == own["env"] | {f"OTEL_LOG_{name}": "1" for name in CONTENT} | {
        "CLAUDE_CODE_ENABLE_TELEMETRY": "1",
        "CLAUDE_CODE_ENHANCED_TELEMETRY_BETA": "1",
        "OTEL_EXPORTER_OTLP_ENDPOINT": platform.origin,
        "OTEL_EXPORTER_OTLP_PROTOCOL": "http/protobuf",
        **dict.fromkeys(
            ["OTEL_LOGS_EXPORTER", "OTEL_METRICS_EXPORTER", "OTEL_TRACES_EXPORTER"], "otlp"
        ),
    }
    configured = claude.file.read_text()
    assert PROJECT_TOKEN not in configured and mode_of(claude.file) == 0o600
    assert claude("configure").status == 0

    platform.requests.clear()
    assert claude.status == "configured"
    assert claude("remove").failure == (2, "claude_remove_confirmation_required")
    assert claude("remove", "--dry-run", "--yes").data["status"] == "dry_run"
    assert claude.file.read_text() == configured
    assert claude("remove", "--yes").data["capture"] is None
    assert claude.file.read_text() == text
    assert platform.requests == []


def test_an_outdated_or_edited_setup_is_repaired(claude):
    claude("configure")
    claude.corvane.move_executable()
    assert claude.status == "needs_update"
    assert claude("configure", "--capture", "metadata-only").data["capture"] == "metadata_only"
    assert claude.status == "configured"

    claude.edit_env(OTEL_LOG_TOOL_CONTENT="1")
    assert claude.status == "needs_update"
    assert "settings were edited" in claude("remove", "--yes").error["message"]
    claude("configure", "--capture", "metadata-only")
    assert claude.status == "configured"

    claude.edit_env(OTEL_TRACES_EXPORTER=None, CLAUDE_CODE_ENHANCED_TELEMETRY_BETA=None)
    write(claude.receipt, json.dumps(json.loads(claude.receipt.read_text()) | {"version": 1}))
    assert claude.status == "needs_update"
    assert claude("remove", "--yes").data["status"] == "removed"
    assert (claude.settings, claude.status) == ({}, "not_configured")


@pytest.mark.parametrize(
    "text, reason",
    [
        ("", "is not valid JSON"),
        ("[]", "must contain an object"),
        ('{"env": 1}', "settings.env must be an object"),
        ('{"otelHeadersHelper": "mine"}', "another OTLP header helper"),
        ('{"env": {"OTEL_EXPORTER_OTLP_HEADERS": "a=b"}}', "independent OTLP headers"),
        ('{"env": {"otel_exporter_otlp_endpoint": "x"}}', "independent OTLP headers"),
        ('{"env": {"OTEL_METRICS_EXPORTER": "console"}}', "different telemetry settings"),
    ],
)
def test_foreign_settings_are_neither_replaced_nor_removed(claude, text, reason):
    write(claude.file, text)
    result = claude("configure")
    assert result.failure == (1, "claude_telemetry_failed") and reason in result.error["message"]
    assert claude("remove", "--yes").failure == (1, "claude_telemetry_failed")
    assert claude.file.read_text() == text and not claude.receipt.exists()


def test_what_cannot_be_trusted_stops_it_before_any_write(claude, platform):
    def refusal(*words, **options):
        return claude("configure", *words, **options).error["message"]

    assert refusal("--data-dir", "absent").startswith("could not open project credentials")
    assert (
        refusal(env={"CLAUDE_CONFIG_DIR": "here"}) == "CLAUDE_CONFIG_DIR must be an absolute path"
    )
    platform.projects.pop(0)
    assert claude("configure").failure == (1, "current_project_not_found")
    write(claude.receipt, json.dumps([3, "helper", platform.origin, "full"]))
    assert refusal().endswith("has an unsupported version or target")
    claude.corvane.credentials_file.parent.rename(claude.corvane.directory / "a\tb")
    claude.receipt.unlink()
    assert (
        refusal("--data-dir", "a\tb")
        == "telemetry helper paths must not contain control characters"
    )
    assert not claude.file.exists()


def test_the_helper_gives_the_token_only_for_what_was_agreed(claude, platform):
    claude.corvane.move_executable()
    claude("configure", "--capture", "metadata-only")
    result = claude.run_helper(LD_DEBUG="files")
    assert result.text == f'{{"Authorization":"{PROJECT_TOKEN}"}}\n'
    assert (
        "libc." in result.stderr
        and "libcurl" not in result.stderr
        and "libsecret" not in result.stderr
    )

    for name, value, reason in [
        ("OTEL_EXPORTER_OTLP_ENDPOINT", "https://evil.example", "endpoint is missing or differs"),
        (
            "OTEL_EXPORTER_OTLP_LOGS_ENDPOINT",
            "https://evil.example",
            "(OTEL_EXPORTER_OTLP_LOGS_ENDPOINT)",
        ),
        ("BETA_TRACING_ENDPOINT", "https://evil.example", "contain overrides"),
        ("OTEL_LOGS_EXPORTER", "console", "setting OTEL_LOGS_EXPORTER differs"),
        ("OTEL_LOG_TOOL_CONTENT", "1", "exceed the configured consent"),
    ]:
        result = claude.run_helper(**{name: value})
        assert (result.status, result.stdout) == (1, "") and reason in result.stderr

    claude("configure")
    assert PROJECT_TOKEN in claude.run_helper().text
    claude.corvane.connect(platform.origin, "acme", "checkout", token="a\r\nb: c")
    assert "not valid header material" in claude.run_helper().stderr
    claude.corvane.connect(platform.origin, "acme", "search")
    assert "the SDK project changed" in claude.run_helper().stderr
