import fcntl
import json
import re
import sys
import tomllib

import pytest
from harness import mode_of, write
from stand_in import Response

OWN, EARLIER = "corvane-exporter@corvane-cli", "corvane-exporter@marlwick-skills"

STAND_IN = """
import json, os, pathlib, sys
assert not {"CORVANE_API_KEY", "CORVANE_TOKEN", "CORVANE_MCP_TOKEN"} & set(os.environ)
words, file = sys.argv[1:], pathlib.Path(__file__).with_name("plugins.json")
if " ".join(words[:3]) in os.environ.get("CODEX_FAILS", "").split(","):
    print(" boom", file=sys.stderr)
    sys.exit(3)
plugins = json.loads(file.read_text())
match words:
    case ["--version"]: pass
    case ["plugin", "marketplace", "add", root, "--json"]: \
open(f"{root}/.agents/plugins/marketplace.json")
    case ["plugin", "add", plugin, "--json"]: plugins[plugin] = True
    case ["plugin", "remove", plugin, "--json"]: del plugins[plugin]
    case ["plugin", "list", "--json"]:
        print(json.dumps({"installed": [{"pluginId": id, "enabled": plugins[id], "version": "1.2"} \
for id in plugins]}))
    case _: sys.exit(f"unexpected {words}")
file.write_text(json.dumps(plugins))
"""


class Codex:
    """`agent codex`, the files that it edits, and a stand-in for Codex."""

    def __init__(self, corvane):
        self.corvane = corvane
        self.config = corvane.home / ".codex/config.toml"
        self.catalog = corvane.home / ".codex/corvane-marketplace/.agents/plugins/marketplace.json"
        self.env_file = corvane.home / ".config/corvane-exporter/config.env"
        self.plugins_file = corvane.bin / "plugins.json"
        self.plugins_file.write_text("{}")
        corvane.add_program("codex", STAND_IN, f"{sys.executable} -S")

    def __call__(self, *words, fails="", **env):
        return self.corvane.json(
            "--beta", "agent", "codex", *words, env=env | {"CODEX_FAILS": fails}
        )

    @property
    def plugins(self):
        return json.loads(self.plugins_file.read_text())

    @property
    def otel(self):
        return tomllib.loads(self.config.read_text())["otel"]


@pytest.fixture
def codex(connected):
    return Codex(connected)


def exporter(endpoint, token):
    return {
        "otlp-http": {"endpoint": endpoint, "protocol": "json", "headers": {"Authorization": token}}
    }


def test_configure_status_and_remove(codex, platform):
    own_config = 'model = "x" # mine\r\nnote = """\r\n[otel]\r\n"""'
    write(codex.config, own_config)
    write(codex.env_file, "#CORVANE_TOKEN=old\n CORVANE_TOKEN = old\nMINE=1\n\n\n")
    codex.plugins_file.write_text(json.dumps({EARLIER: True, "other@x": True}))

    report = {
        "capture": "full",
        "config_path": str(codex.env_file),
        "restart_required": True,
        "status": "configured",
    }
    assert codex("configure").data == report
    [token], [listed] = platform.rest.tokens, platform.rest.write_tokens
    assert codex.otel == {
        "trace_exporter": exporter(f"{platform.origin}/v1/traces", token),
        "exporter": exporter(f"{platform.origin}/v1/logs", token),
        "log_user_prompt": True,
    }
    assert codex.env_file.read_text() == (
        f"#CORVANE_TOKEN=old\nMINE=1\n\nCORVANE_BASE_URL={platform.origin}\nCORVANE_TOKEN={token}\n"
        f"CORVANE_TOKEN_ID={listed['id']}\nCODEX_CORVANE_MANAGED=1\n"
        "CODEX_CORVANE_CONTENT_CAPTURE_MODE=full\n"
    )
    assert [mode_of(path) for path in (codex.config, codex.env_file, codex.env_file.parent)] == [
        0o600,
        0o600,
        0o700,
    ]
    assert set(codex.plugins) == {OWN, "other@x"}

    files = codex.config.read_bytes(), codex.env_file.read_bytes()
    assert codex("configure").data == report
    assert (
        codex.config.read_bytes(),
        codex.env_file.read_bytes(),
    ) == files and platform.rest.tokens == [token]
    assert codex("status").data == {
        "capture": "full",
        "codex": "available",
        "config": "protected",
        "config_path": str(codex.env_file),
        "credential": "configured",
        "destination": platform.origin,
        "native_config_path": str(codex.config),
        "native_logs": "configured",
        "native_traces": "configured",
        "plugin": {"state": "enabled", "version": "1.2"},
    }

    assert codex("remove").data == {"config_deleted": False, "status": "removed"}
    assert codex.config.read_bytes().decode() == own_config
    assert set(codex.plugins) == {"other@x"} and codex.env_file.exists()


def test_a_revoked_token_is_replaced_also_in_an_exporter_rewritten_as_sections(codex, platform):
    codex("configure")
    write(
        codex.config,
        "[otel]\nlog_user_prompt = true\n[otel.trace_exporter.otlp-http]\n"
        f'endpoint = "{platform.origin}/v1/traces"\n'
        'protocol = "json"\n[otel.trace_exporter.otlp-http.headers]\n'
        f'Authorization = "{platform.rest.tokens[0]}"\n',
    )
    platform.rest.write_tokens[0]["active"] = False

    assert codex("configure", "--capture", "no-tool-content").data["capture"] == "no_tool_content"
    traces = exporter(f"{platform.origin}/v1/traces", platform.rest.tokens[1])
    assert codex.otel == {"trace_exporter": traces, "exporter": "none"}
    codex("remove")
    assert codex.otel == {"exporter": "none"}


@pytest.mark.parametrize(
    "file, text, reason",
    [
        ("config", "[otel", "is not valid TOML"),
        ("config", "otel = {}", "non-table `otel` setting"),
        (
            "config",
            "otel.trace_exporter.otlp-http.endpoint = 'https://x'",
            "already has a trace OpenTelemetry",
        ),
        ("config", "[otel]\nexporter = 'statsig'", "already has a log OpenTelemetry"),
        ("catalog", '{"plugins": []}', "plugin catalog was edited"),
    ],
)
def test_foreign_settings_are_refused_before_anything_happens(codex, platform, file, text, reason):
    write(getattr(codex, file), text)
    result = codex("configure")
    assert result.failure == (1, "codex_exporter_failed") and reason in result.error["message"]
    assert getattr(codex, file).read_text() == text
    assert (codex.plugins, platform.rest.tokens, codex.env_file.exists()) == ({}, [], False)


# After a line-ending backslash, the first code point that is not a space, tab or line end is
# content: it means what its escape means. The last row is the string-start-mb.toml of a public
# suite of valid documents, with a header that `agent codex status` compares.
CONTINUED_LETTERS = "éüыΩўʔ§あ、\ufe0f\u00a0\u3000"
CONTINUED_STRINGS = [
    *(f'Authorization = """t\\\n{c}\\\n  {c}\\\n\t{c}x"""\n' for c in CONTINUED_LETTERS),
    's1 = "§"\ns2 = \'§\'\ns3 = """\\\n§"""\ns4 = """\n§"""\ns5 = """§"""\n'
    "s6 = '''\n§'''\ns7 = '''§'''\nAuthorization = 'token'\n",
]


@pytest.mark.parametrize(
    "headers",
    CONTINUED_STRINGS,
    ids=[*(f"U+{ord(c):04X}" for c in CONTINUED_LETTERS), "string-start-mb"],
)
def test_what_follows_a_line_ending_backslash_reads_as_its_escape(corvane, headers):
    token = tomllib.loads(headers)["Authorization"]
    codex = Codex(corvane)
    write(codex.env_file, f"CORVANE_BASE_URL=https://a.example\nCORVANE_TOKEN={token}\n")
    twin = re.sub(r"(\\\n[ \t\n]*)([^\x00-\x7f])", lambda m: f"{m[1]}\\u{ord(m[2]):04X}", headers)
    assert twin != headers and tomllib.loads(twin) == tomllib.loads(headers)

    def read(text):
        corvane.remember_profiles(("https://a.example", "acme"))
        with corvane.profile_file.open("a") as file:
            file.write(f"[note]\n{text}")
        write(
            codex.config,
            '[otel.trace_exporter.otlp-http]\nendpoint = "https://a.example/v1/traces"\n'
            f'protocol = "json"\n[otel.trace_exporter.otlp-http.headers]\n{text}',
        )
        return corvane.json("auth", "status").data, codex("status").data

    profiles, status = read(headers)
    assert (profiles, status) == read(twin)
    assert profiles["profiles"] == [
        {"active": True, "organization": "acme", "server": "https://a.example"}
    ]
    assert status["native_traces"] == "configured"


def test_the_env_file_must_be_a_file_of_its_own(codex):
    for path in (codex.config.with_name("CONFIG.toml"), codex.catalog.with_name("x.env")):
        assert (
            "must be separate"
            in codex("configure", CODEX_CORVANE_CONFIG_FILE=str(path)).error["message"]
        )
    assert (
        codex("status", CODEX_HOME="here").error["message"] == "CODEX_HOME must be an absolute path"
    )


def test_the_earlier_plugin_is_put_back_when_its_replacement_fails(codex, platform):
    codex.plugins_file.write_text(json.dumps({EARLIER: False}))
    assert "exporter is disabled" in codex("configure").error["message"]

    codex.plugins_file.write_text(json.dumps({EARLIER: True}))
    assert codex("configure", fails=f"plugin add {OWN}").error["message"] == (
        "replacement installation failed; previous Corvane exporter restored: "
        "Codex command failed (exit status: 3): boom"
    )
    assert codex.plugins == {EARLIER: True}
    result = codex("configure", fails=f"plugin add {OWN},plugin add {EARLIER}")
    assert "could not be restored" in result.error["message"]
    assert platform.rest.tokens == []


def test_a_failure_after_the_installation_says_what_is_left_over(codex, platform):
    lock_file = codex.env_file.with_name(".config.env.corvane-cli.lock")
    write(lock_file, "")
    with lock_file.open() as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        result = codex("configure")
    assert result.failure == (8, "codex_config_failed_after_token_creation")
    assert "already locked" in result.error["message"] and not codex.config.exists()

    platform.route("POST", "/api/v1/projects/{project_id}/write-tokens/", Response(403))
    result = codex("configure")
    assert result.failure == (4, "api_permission_denied")
    assert result.error["message"].startswith("The Codex exporter plugin is installed, but")


def test_status_works_without_codex(codex):
    write(
        codex.env_file,
        "CORVANE_BASE_URL = 'https://a.example/'\r\nCORVANE_TOKEN=\"t\"\nCORVANE_BASE_URL=second\n",
    )
    codex.env_file.chmod(0o644)
    endpoints = {
        "trace_exporter": "https://a.example/v1/traces",
        "exporter": "https://b.example/v1/logs",
    }
    write(
        codex.config,
        "".join(f"otel.{key}.otlp-http.endpoint = '{url}'\n" for key, url in endpoints.items()),
    )

    assert codex.corvane(
        "--beta", "agent", "codex", "status", env={"CODEX_FAILS": "--version"}
    ).text.splitlines() == [
        "Codex: not available",
        f"Native config: {codex.config}",
        "Native traces: unrecognized configuration",
        "Native logs: configured for another destination",
        "Plugin: not installed",
        f"Enrichment config: {codex.env_file} (unsafe permissions)",
        "Destination: https://a.example/",
        "Capture: not configured",
        "Write token: configured",
    ]


def test_an_empty_variable_never_makes_the_current_directory_a_place_to_find_codex(connected):
    """The current directory may be a cloned repository, so a program in it is never run."""
    for name in ["Programs/OpenAI/Codex/bin/codex.exe", "npm/codex.cmd"]:
        planted = connected.directory / name
        write(planted, f"#!/bin/sh\ntouch {connected.directory}/ran\n")
        planted.chmod(0o755)
    result = connected.json(
        "--beta", "agent", "codex", "configure", env={"LOCALAPPDATA": "", "APPDATA": ""}
    )
    assert "Codex is not installed" in result.error["message"]
    assert not (connected.directory / "ran").exists()


def test_the_credential_is_deleted_only_with_consent_and_after_the_plugin(codex):
    codex("configure")
    configured = codex.config.read_text()
    assert "requires --yes" in codex("remove", "--delete-config").error["message"]
    result = codex("remove", "--delete-config", "--yes", fails=f"plugin remove {OWN}")
    assert "previous native telemetry restored" in result.error["message"]

    def answer(text):
        terminal = codex.corvane.on_terminal(
            "--beta", "agent", "codex", "remove", "--delete-config"
        )
        return (
            terminal.expect("Delete the local Codex exporter credential? [y/N] ").send(text).wait()
        )

    assert answer("\n") == 1
    assert codex.config.read_text() == configured and codex.env_file.exists()
    assert answer("Yes\n") == 0
    assert (codex.config.read_text(), codex.env_file.exists(), codex.plugins) == ("", False, {})
