import re

import pytest
from collector_host import host  # noqa: F401
from harness import PROJECT_TOKEN
from stand_in import Response

UNMANAGED = ["--unmanaged", "--project", "checkout"]
PROJECTS = "/api/v1/projects/"
WRITE_TOKENS = "/api/v1/projects/{project}/write-tokens/"


def test_a_generated_config_and_a_new_token(host, platform):
    origin = {"endpoint": platform.origin, "logs": "filelog", "source": "generated"}
    common = {
        "mode": "unmanaged",
        "package_manager": "apt-get",
        "project": "acme/checkout",
        "write_token": "new",
    }

    plan = host.json(*UNMANAGED, "--dry-run").data
    contents = plan["config"].pop("contents")
    *_, token_step, configure = plan.pop("steps")
    assert plan == common | {"config": origin, "dry_run": True}
    assert token_step == {"action": "write_token", "project": "acme/checkout", "source": "new"}
    assert configure["command"] == [
        "marlwick-otelcol-configure",
        "--config",
        "<staged collector config>",
    ]
    assert (
        "      processes: {}\n  filelog:\n    include: [/var/log/syslog, /var/log/messages]\n"
        in contents
    )
    assert f'    endpoint: "{platform.origin}"\n' in contents
    assert (
        'Authorization: "${file:/run/credentials/marlwick-otelcol.service/otelcol-token}"\n'
        in contents
    )
    assert (host.calls, platform.rest.tokens) == ([], [])

    run = host.json(*UNMANAGED, "--yes", "--no-start")
    outcome = {"service": "marlwick-otelcol.service", "started": False, "status": "installed"}
    assert run.data == common | outcome | {"config": origin}
    call, [token] = host.calls[-1], platform.rest.tokens
    pattern = r"marlwick-otelcol-configure --config .*/corvane-collector-\w{6}\.yaml --no-start"
    assert re.fullmatch(pattern, " ".join(call["words"]))
    assert (call["staged"], call["stdin"]) == ([["0o600", contents.encode().hex()]], f"{token}\n")
    assert token not in run.stdout + run.stderr


def test_the_users_config_and_the_directorys_token(host, connected, platform):
    contents = "# café\r\nreceivers: {otlp: &shared {}}\r\nexporters: {debug: *shared}"
    (connected.directory / "mine.yaml").write_bytes(contents.encode())
    words = ["--unmanaged", "--config", "mine.yaml"]

    assert host.json(*words, "--dry-run").data["config"] == {"path": "mine.yaml", "source": "file"}
    run = host.install(*words, "--yes")
    assert run.text == (
        "Installed the collector with a local config for acme/checkout, "
        "using this directory's saved project write token.\n"
        "Follow its logs with: sudo journalctl -u marlwick-otelcol.service -f\n"
    )
    assert (
        "→ use the project write token saved in .corvane/corvane_credentials.json for acme/checkout"
        in run.stderr
    )
    call = host.calls[-1]
    assert (call["staged"], call["stdin"]) == (
        [["0o600", contents.encode().hex()]],
        PROJECT_TOKEN + "\n",
    )
    assert platform.rest.tokens == []


def test_the_dry_run_for_people_shows_the_generated_config(host):
    host.add_recorder("journalctl")
    text = host.install(*UNMANAGED, "--dry-run").text
    assert (
        "(project write token on standard input)\n\n"
        "The generated config sends host metrics and journald" in text
    )
    assert "\n    journald:\n      storage: file_storage\n  processors:\n" in text
    assert text.endswith("        exporters: [otlphttp/corvane]\n")


def test_a_token_saved_for_something_else_is_not_used(host, corvane, platform):
    for origin, organization, project in [
        (platform.origin, "acme", "search"),
        (platform.origin, "rival", "checkout"),
        ("https://eu.corvane.example", "acme", "checkout"),
    ]:
        corvane.connect(origin, organization, project)
        assert host.json(*UNMANAGED, "--dry-run").data["write_token"] == "new"


@pytest.mark.parametrize(
    "contents, reason",
    [
        (None, "it does not exist"),
        (b"a: \xff", "it is not UTF-8 text"),
        (b"", "it is empty"),
        (b"# nothing\n", "it is empty"),
        (b"a: 1\n---\nb: 2\n", "it has more than one YAML document"),
        (
            b"a: 1\n---\nkey: [secret\n",
            "it is not valid YAML: did not find expected ',' or ']' at line 4 column 1",
        ),
        (
            b"- {a: 1}\n",
            "its top level must be a mapping with sections such as receivers and service",
        ),
        (b"[" * (1 << 20), "it is not valid YAML: it is nested more than 1000 levels deep"),
        (b"#" * (1 << 20) + b"\n", "c.yaml exceeds the 1048576-byte local file limit"),
    ],
    ids=range(9),
)
def test_a_bad_config_is_refused_first(host, corvane, platform, contents, reason):
    if contents is not None:
        (corvane.directory / "c.yaml").write_bytes(contents)
    result = host.json(*UNMANAGED, "--config", "c.yaml")
    assert result.failure == (2, "collector_config_invalid")
    assert result.error["message"] == f"cannot use `--config c.yaml`: {reason}"
    assert platform.requests == []


def test_nothing_changes_when_the_config_cannot_be_staged(host):
    result = host.json(*UNMANAGED, "--yes", env={"TMPDIR": "/no/such/directory"})
    assert (result.failure, host.calls) == ((1, "collector_config_stage_failed"), [])


@pytest.mark.parametrize(
    "token, failure",
    [
        (None, (7, "api_server_failed")),
        ("two words", (8, "api_mutation_binding_mismatch")),
        ("dollar$sign", (8, "project_write_token_created_invalid")),
    ],
)
def test_a_token_that_cannot_be_used_is_to_be_revoked(host, platform, token, failure):
    if token:
        platform.amend("POST", WRITE_TOKENS, token=token)
    else:
        platform.route("POST", WRITE_TOKENS, Response(503))
    result = host.json(*UNMANAGED, "--yes")
    assert result.failure == failure
    assert "revoke" in result.error["message"]
    assert host.programs[-1] == "apt-get"


def test_finding_the_project(host, connected, platform):
    def row(organization):
        return platform.rest.describe(platform.projects[0]) | {"organization_name": organization}

    def dry_run(*words):
        return host.json("--unmanaged", "--dry-run", *words)

    platform.route("GET", PROJECTS, Response(json=[row("rival"), row("acme")]))
    assert dry_run("--project", "Checkout").failure == (2, "collector_project_not_found")
    assert dry_run("--project", "checkout").failure == (2, "collector_project_ambiguous")
    assert dry_run("--project", "checkout", "--org", "acme").data["project"] == "acme/checkout"
    for words in (["--project", "checkout"], []):
        assert dry_run(*words, "--org", "rival").failure == (3, "api_key_organization_mismatch")

    platform.route("GET", PROJECTS, Response(json=[row("\x1b[2J")]))
    text = host.install(*UNMANAGED, "--dry-run").text
    assert "\x1b" not in text and text.count(r"\u{1b}[2J/checkout") == 2
