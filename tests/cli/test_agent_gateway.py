import json
import shlex
import tomllib
from hashlib import sha256

import pytest
from harness import write

URL = "http://localhost:1/proxy"
REMOVE = "; remove it before installing Corvane Gateway"


class Gateway:
    """`agent gateway`, and the files that it edits."""

    def __init__(self, corvane):
        self.corvane = corvane
        self.codex = corvane.home / ".codex/corvane.config.toml"
        self.claude = corvane.home / ".claude/settings.json"

    def __call__(self, *words, **options):
        return self.corvane.json(
            "--beta", "agent", "gateway", *words, "--gateway-url", f"{URL}/", **options
        )

    @property
    def statuses(self):
        report = self("status").data
        return report["codex"], report["claude"], report["status"]

    def diagnose(self, *words):
        checks = self.corvane.json("doctor", "status", *words).data["checks"]
        return [check["status"] for check in checks if "gateway" in check["name"]]


@pytest.fixture
def gateway(connected):
    return Gateway(connected)


def test_both_agents_get_a_helper_that_prints_the_stored_key(gateway, platform, keyring):
    gateway.corvane.move_executable()
    parts = platform.origin, "acme", platform.projects[0].id
    profile = sha256(
        b"".join(len(part).to_bytes(8, "big") + part.encode() for part in parts)
    ).hexdigest()
    assert gateway(env={"CODEX_HOME": ""}).data == {
        "agents": "codex,claude",
        "codex_profile": "corvane",
        "credential_store": "os",
        "profile": profile,
        "reused_key": False,
        "status": "configured",
    }
    [key], [listed] = platform.rest.tokens, platform.rest.api_keys
    assert (listed["name"], listed["scopes"]) == ("corvane-cli-gateway", ["project:gateway_proxy"])

    command = [
        str(gateway.corvane.executable),
        "agent",
        "proxy",
        "credential",
        "--profile",
        profile,
    ]
    auth = {
        "command": command[0],
        "args": command[1:],
        "refresh_interval_ms": 0,
        "timeout_ms": 20000,
    }
    provider = {
        "name": "Corvane AI Gateway",
        "base_url": f"{URL}/openai",
        "wire_api": "responses",
        "auth": auth,
    }
    settings = json.loads(gateway.claude.read_text())
    helper = settings.pop("apiKeyHelper")
    assert tomllib.loads(gateway.codex.read_text()) == {
        "model_provider": "corvane",
        "model_providers": {"corvane": provider},
    }
    assert settings == {"env": {"ANTHROPIC_BASE_URL": f"{URL}/anthropic"}}
    assert shlex.split(helper) == command and gateway.corvane.shell(helper).text == f"{key}\n"
    # The status check matches this text as it stands, also as earlier releases wrote it.
    quoted = "'" + command[0].replace("'", "'\\''") + "'"
    assert helper == f"{quoted} agent proxy credential --profile {profile}"


@pytest.mark.parametrize(
    "url, base_url",
    [
        ("http://[::1]:1/proxy//", "http://[::1]:1/proxy/anthropic"),
        ("http://127.0.0.1:1", "http://127.0.0.1:1/anthropic"),
        ("https://gateway.example/a/b/", "https://gateway.example/a/b/anthropic"),
    ],
)
def test_each_loopback_host_or_https_gateway_is_taken(gateway, keyring, url, base_url):
    words = ["--beta", "agent", "gateway", "--agent", "claude", "--gateway-url", url]
    gateway.corvane.json(*words).data
    assert json.loads(gateway.claude.read_text())["env"] == {"ANTHROPIC_BASE_URL": base_url}


def test_the_key_is_reused_while_it_is_active_and_doctor_knows(gateway, platform, keyring):
    assert gateway.diagnose("--deep") == ["skipped", "skipped", "skipped"]
    assert gateway("--agent", "claude").data["codex_profile"] is None
    assert gateway.statuses == ("not_configured", "configured", "not_configured")
    assert gateway("--agent", "claude", "status").data["status"] == "configured"
    assert gateway().data["reused_key"] is True
    assert gateway.diagnose("--deep") == ["ok", "ok", "ok"]

    platform.rest.api_keys[0]["active"] = False
    assert gateway.diagnose() == ["ok", "ok", "skipped"]
    assert gateway.diagnose("--deep") == ["ok", "ok", "attention"]
    assert gateway().data["reused_key"] is False
    assert gateway.corvane.shell(
        json.loads(gateway.claude.read_text())["apiKeyHelper"]
    ).text.split() == [platform.rest.tokens[1]]
    write(gateway.claude, "{")
    assert gateway.diagnose()[1] == "attention"


def test_removal_needs_consent_but_not_the_store_and_leaves_the_rest(gateway, keyring):
    write(gateway.codex, "# mine\n")
    write(gateway.claude, '{"env": {"MINE": "1"}}')
    gateway()
    keyring.lock()
    assert gateway.statuses == ("configured",) * 3

    removal = {"credential": "retained", "updated": [str(gateway.codex), str(gateway.claude)]}
    assert gateway("remove", "--dry-run", "--yes").data == removal | {"status": "dry_run"}
    assert gateway("remove").failure == (2, "gateway_remove_confirmation_required")
    assert gateway("remove", "--yes").data == removal | {"status": "removed"}
    assert gateway.codex.read_text() == "# mine\n"
    assert json.loads(gateway.claude.read_text()) == {"env": {"MINE": "1"}}

    write(gateway.claude, '{"env": {}}')
    assert gateway("remove").data == {
        "credential": "retained",
        "status": "already_removed",
        "updated": [],
    }


def test_older_and_foreign_helpers_are_told_apart(gateway, keyring):
    gateway()
    write(gateway.claude, gateway.claude.read_text().replace(" agent proxy ", " proxy "))
    assert gateway.statuses == ("configured", "needs_update", "needs_update")
    older = gateway.claude.read_text()
    refusal = "Claude settings.json already has an `apiKeyHelper`" + REMOVE
    assert gateway().error["message"] == refusal and gateway.claude.read_text() == older
    gateway.corvane.move_executable()
    assert gateway.statuses == ("needs_update", "conflict", "conflict")

    installed = gateway.codex.read_text()
    assert "not owned by Corvane" in gateway("remove", "--yes").error["message"]
    assert gateway.codex.read_text() == installed


# Each file as the user left it, whether installing takes it, and its text after the removal. Claude
# Code's file is written back with its keys sorted at every level, two spaces to a level and a final
# newline; Codex's keeps the user's text, and loses a table that is left with no key.
REMOVALS = [
    ("claude", None, True, "{}\n"),
    (
        "claude",
        '{"z": {"b": 1, "a": 2}, "env": {"MINE": "1"}}',
        True,
        '{\n  "env": {\n    "MINE": "1"\n  },\n  "z": {\n    "a": 2,\n    "b": 1\n  }\n}\n',
    ),
    ("codex", "model_provider = 'corvane'\n[model_providers]\n", True, ""),
    ("codex", "model_provider = 'corvane'\n[model_providers.corvane]\n", True, ""),
    (
        "codex",
        "model_provider = 'corvane'\n[model_providers.other]\nname = 'x'\n",
        True,
        "[model_providers.other]\nname = 'x'\n",
    ),
    ("codex", "model_provider = 'openai'\n", False, "model_provider = 'openai'\n"),
]


@pytest.mark.parametrize("file, text, installs, removed", REMOVALS)
def test_removal_takes_out_what_installation_put_in(
    gateway, keyring, file, text, installs, removed
):
    path = getattr(gateway, file)
    if text is not None:
        write(path, text)
    assert (gateway("--agent", file).status == 0) == installs
    gateway("--agent", file, "remove", "--yes").data
    assert path.read_text() == removed


@pytest.mark.parametrize(
    "helper, url, status",
    [
        ("current", "ours", "configured"),
        ("current", None, "needs_update"),
        (None, "ours", "needs_update"),
        ("older", "ours", "needs_update"),
        ("current", "other", "conflict"),
        ("mine", "ours", "conflict"),
        (None, "other", "conflict"),
    ],
)
def test_each_claude_setting_counts_toward_its_status(gateway, keyring, helper, url, status):
    gateway("--agent", "claude")
    installed = json.loads(gateway.claude.read_text())
    helpers = {
        "current": installed["apiKeyHelper"],
        "older": installed["apiKeyHelper"].replace(" agent proxy ", " proxy "),
        "mine": "mine",
    }
    urls = {"ours": installed["env"]["ANTHROPIC_BASE_URL"], "other": "https://elsewhere/anthropic"}
    settings = {"env": {"ANTHROPIC_BASE_URL": urls[url]} if url else {}}
    if helper:
        settings["apiKeyHelper"] = helpers[helper]
    write(gateway.claude, json.dumps(settings))
    assert gateway("--agent", "claude", "status").data["claude"] == status


# Each file in the order in which its settings are looked at, and the refusal's own words.
REFUSALS = {
    "codex": [
        (b"\xff", "Codex config.toml is not UTF-8"),
        (
            "model_provider =",
            "Codex config.toml is not valid TOML: TOML parse error at line 1, column 17",
        ),
        (
            "model = 'x'\nmodel_providers = 1",
            "Codex `corvane.config.toml` already belongs to another profile" + REMOVE,
        ),
        (
            "model_provider = 'corvane'\nmodel_providers = {}",
            "Codex config.toml has a non-table `model_providers` setting",
        ),
        (
            "model_provider = 'corvane'\nmodel_providers.corvane = 1",
            "Codex config.toml has a non-table `model_providers.corvane` setting",
        ),
        (
            "model_provider = 'corvane'\nmodel_providers.corvane.a = 1",
            "Codex config.toml already defines `model_providers.corvane`" + REMOVE,
        ),
        (
            "model_provider = 'corvane'\n[model_providers.corvane]\nname = 'Corvane AI Gateway'\n"
            "auth = 'mine'",
            "Codex config.toml has a non-table `model_providers.corvane.auth` setting",
        ),
    ],
    "claude": [
        (
            "{",
            "Claude settings.json is not valid JSON: EOF while parsing an object at line 1 column 1",
        ),
        ("[]", "Claude settings.json must contain a JSON object"),
        (
            '{"apiKeyHelper": 1, "env": []}',
            "Claude settings.json has a non-string `apiKeyHelper` setting",
        ),
        (
            '{"apiKeyHelper": "mine", "env": []}',
            "Claude settings.json already has an `apiKeyHelper`" + REMOVE,
        ),
        ('{"env": []}', "Claude settings.json has a non-object `env` setting"),
        (
            '{"env": {"ANTHROPIC_API_KEY": ""}}',
            "Claude settings.json already defines `ANTHROPIC_API_KEY`" + REMOVE,
        ),
        (
            '{"env": {"ANTHROPIC_AUTH_TOKEN": 1}}',
            "Claude settings.json already defines `ANTHROPIC_AUTH_TOKEN`" + REMOVE,
        ),
        (
            '{"env": {"ANTHROPIC_API_KEY": "k", "ANTHROPIC_AUTH_TOKEN": "t", "ANTHROPIC_BASE_URL": 1}}',
            "Claude settings.json already defines `ANTHROPIC_AUTH_TOKEN`" + REMOVE,
        ),
        (
            '{"env": {"ANTHROPIC_BASE_URL": "https://x"}}',
            "Claude settings.json already defines a different `ANTHROPIC_BASE_URL`" + REMOVE,
        ),
        (
            '{"env": {"ANTHROPIC_BASE_URL": 1}}',
            "Claude settings.json already defines a different `ANTHROPIC_BASE_URL`" + REMOVE,
        ),
    ],
}


@pytest.mark.parametrize(
    "file, text, refusal",
    [(file, text, refusal) for file, cases in REFUSALS.items() for text, refusal in cases],
)
def test_foreign_settings_are_refused_before_a_key_is_created(
    gateway, platform, keyring, file, text, refusal
):
    write(getattr(gateway, file), text)
    other = gateway.claude if file == "codex" else gateway.codex
    result = gateway()
    assert result.failure == (1, "gateway_setup_failed") and result.error["message"] == refusal
    assert getattr(gateway, file).read_bytes() == (
        text if isinstance(text, bytes) else text.encode()
    )
    assert not other.exists() and platform.rest.tokens == platform.rest.api_keys == []


def test_symbolic_links_are_refused(gateway):
    gateway.codex.parent.symlink_to(gateway.corvane.directory)
    assert (
        gateway()
        .error["message"]
        .startswith("refusing to follow symlink in agent settings path at .codex")
    )
    gateway.claude.parent.mkdir()
    gateway.claude.symlink_to(gateway.corvane.credentials_file)
    message = gateway("--agent", "claude").error["message"]
    assert message.startswith(f"failed to open agent settings {gateway.claude} safely")


def test_a_key_that_cannot_be_stored_has_to_be_revoked(gateway, platform, keyring):
    def create_and_lock(request):
        keyring.lock()
        return platform.rest.create_api_key(request)

    platform.rest.route("POST", "/v1/api-keys/", create_and_lock)
    result = gateway()
    assert result.failure == (8, "gateway_key_storage_failed")
    assert (
        platform.rest.api_keys[0]["id"] in result.stderr
        and platform.rest.tokens[0] not in result.stderr
    )
    assert not gateway.codex.exists() and not gateway.claude.exists()


def test_the_suggested_check_finds_a_gateway_of_its_own_url(gateway, keyring):
    shown = gateway.corvane("--beta", "agent", "gateway", "--gateway-url", f"{URL}/").text
    verify = shlex.split(shown.partition("Verify:\n")[2].splitlines()[0])
    assert verify[:5] == ["corvane", "--beta", "agent", "gateway", "status"]
    assert gateway.corvane(*verify[1:]).status == 0
