"""What the modes of `collector install` share, shown with the one that needs no platform."""

import os
import signal

import pytest
from collector_host import FILES, REPOSITORY, host  # noqa: F401
from stand_in import Response, drop_connection

URL = "wss://opamp.example.com/v1"
ENDPOINT = ["--endpoint", URL]
VARIABLE = "CORVANE_COLLECTOR_ENROLLMENT_TOKEN"
TOKEN = {VARIABLE: " enrol-me\n"}
LIMIT = 1 << 20

APT_STEPS = f"""\
  install -d -m 0755 /etc/apt/keyrings
  download {REPOSITORY}/marlwick-opamp.gpg to /etc/apt/keyrings/marlwick-opamp.gpg
  download {REPOSITORY}/marlwick-opamp.sources to /etc/apt/sources.list.d/marlwick-opamp.sources
  apt-get update
  apt-get install -y marlwick-opamp-supervisor
  marlwick-opamp-enroll --endpoint {URL} (enrollment token on standard input)
"""


def test_a_real_run_takes_the_steps_of_the_dry_run(host, platform):
    dry_run = host.install(*ENDPOINT, "--dry-run", "--yes")
    assert (
        dry_run.text
        == f"Dry run: these steps would install the collector with apt-get:\n{APT_STEPS}"
    )
    assert (host.calls, platform.requests) == ([], [])

    run = host.install(
        *ENDPOINT, "--yes", env=TOKEN | {"CORVANE_MCP_TOKEN": "mcp-token"}, input="meant for nobody"
    )
    assert run.text == (
        f"Installed the collector and enrolled it with {URL}.\n"
        "Follow its logs with: sudo journalctl -u marlwick-opamp-supervisor.service -f\n"
    )
    announced = [line[2:] for line in run.stderr.splitlines() if line.startswith("→ ")]
    assert announced == [line.strip() for line in APT_STEPS.splitlines()]
    assert "output of apt-get" in run.stderr

    _, key, sources, update, _, enroll = host.calls
    assert key["words"][:3] + key["words"][4:] == [
        "install",
        "-m",
        "0644",
        "/etc/apt/keyrings/marlwick-opamp.gpg",
    ]
    assert key["staged"] == [["0o600", FILES["marlwick-opamp.gpg"].hex()]]
    assert sources["staged"] == [["0o600", FILES["marlwick-opamp.sources"].hex()]]
    assert update["words"] == ["apt-get", "update"]
    assert enroll["words"] == ["marlwick-opamp-enroll", *ENDPOINT]
    assert [call["stdin"] for call in host.calls] == [""] * 5 + ["enrol-me\n"]
    withheld = {VARIABLE, "CORVANE_API_KEY", "CORVANE_MCP_TOKEN"}
    assert not any(withheld & call["environment"].keys() for call in host.calls)
    assert [request.headers["Authorization"] for request in platform.requests] == [None, None]


@pytest.mark.parametrize(
    "manager, identity, options, sudo",
    [
        ("dnf", "echo 1000", [], ["sudo"]),
        ("yum", "echo 0; exit 1", ["--no-input"], ["sudo", "-n"]),
        ("dnf", f'echo "0${VARIABLE}"', [], []),
    ],
)
def test_rpm_hosts_and_sudo(host, corvane, platform, tmp_path, manager, identity, options, sudo):
    (corvane.bin / "apt-get").unlink()
    for name in ("yum", manager):
        host.add_recorder(name)
    corvane.add_program("id", identity)
    (bundle := tmp_path / "ca bundle.pem").touch()
    passed = ["--endpoint", "ws://opamp", "--ca-file", str(bundle), "--plaintext", "--no-start"]
    words = [*passed, *options, "--repo-url", f"{platform.origin}//"]

    steps = host.json(*words, "--dry-run").data["steps"]
    path = "/etc/yum.repos.d/marlwick-opamp.repo"
    assert steps == [
        {"action": "fetch", "path": path, "url": f"{platform.origin}/marlwick-opamp.repo"},
        {
            "action": "run",
            "command": [*sudo, manager, "install", "-y", "marlwick-opamp-supervisor"],
        },
        {
            "action": "enroll",
            "command": [*sudo, "marlwick-opamp-enroll", *passed],
            "stdin": "enrollment token",
        },
    ]

    run = host.json(*words, "--yes", "--token-stdin", input="piped-token\n", env=TOKEN)
    assert run.data == {
        "endpoint": "ws://opamp",
        "package_manager": manager,
        "service": "marlwick-opamp-supervisor.service",
        "started": False,
        "status": "installed",
    }
    assert "→" not in run.stderr
    copy, *commands = host.calls
    assert copy["words"][:-2] == [*sudo, "install", "-m", "0644"]
    assert [call["words"] for call in commands] == [step["command"] for step in steps[1:]]
    assert commands[-1]["stdin"] == "piped-token\n"


@pytest.mark.parametrize(
    "words, code, message",
    [
        (["--config", "a.yaml"], "invalid_arguments", "--unmanaged"),
        (["--token-stdin"], "invalid_arguments", "--endpoint"),
        ([*ENDPOINT, "--project", "checkout"], "invalid_arguments", "cannot be used with"),
        (["--unmanaged", "--policy", "hosts"], "invalid_arguments", "cannot be used with"),
        (["--wait", "601"], "invalid_arguments", "601"),
        (
            ["--endpoint", "opamp"],
            "collector_endpoint_invalid",
            "`--endpoint opamp` is not a URL: ",
        ),
        (["--endpoint", "ws://opamp"], "collector_endpoint_invalid", "ws://opamp isn't encrypted"),
        (
            ["--endpoint", "ftp://opamp", "--plaintext"],
            "collector_endpoint_invalid",
            "https:// URL, not ftp://",
        ),
        (
            ["--repo-url", "mirror"],
            "collector_repo_url_invalid",
            "`--repo-url mirror` is not a URL: ",
        ),
        (
            ["--repo-url", "http://localhost@evil.example"],
            "collector_repo_url_invalid",
            "must be an https:// URL",
        ),
        (
            ["--repo-url", "http://127.0.0.2"],
            "collector_repo_url_invalid",
            "must be an https:// URL",
        ),
        (["--ca-file", "ca.pem"], "collector_ca_file_invalid", "must be an absolute path"),
        (["--ca-file", "/"], "collector_ca_file_invalid", "cannot read the CA bundle at /"),
        (["--name", "é" * 201], "collector_label_invalid", "`--name` must be 1 to 200 characters"),
        (["--name", "a\u0085b"], "collector_label_invalid", "`--name`"),
        (["--name", "é" * 200, "--environment", " "], "collector_label_invalid", "`--environment`"),
        ([], "collector_project_required", "pass --project <name>"),
    ],
)
def test_bad_options_are_refused_before_anything_happens(host, platform, words, code, message):
    result = host.json(*words, "--yes")
    assert result.failure == (2, code)
    assert message in result.error["message"]
    assert (host.calls, platform.requests) == ([], [])


def test_a_host_without_a_package_manager(host, corvane):
    (corvane.bin / "apt-get").unlink()
    assert host.json(*ENDPOINT, "--dry-run").failure == (5, "collector_package_manager_missing")


@pytest.mark.parametrize(
    "token, code, message",
    [
        (" \n", "collector_token_required", VARIABLE),
        ("a" * 4096 + "\n", "collector_token_invalid", "longer than 4096 bytes"),
        ("two words", "collector_token_invalid", "characters a bearer token cannot contain"),
        (b"\xff", "collector_token_invalid", "could not read the enrollment token"),
        ("a" * 4096, "collector_confirmation_required", "no terminal is available to confirm"),
    ],
    ids=range(5),
)
def test_the_token_is_checked_before_consent(host, token, code, message):
    result = host.json(*ENDPOINT, "--token-stdin", input=token, env=TOKEN)
    assert result.failure == (2, code)
    assert message in result.error["message"]
    assert host.calls == []


def test_the_token_from_the_environment_is_checked_alike(host):
    result = host.json(*ENDPOINT, env={VARIABLE: " two words\n"})
    assert result.failure == (2, "collector_token_invalid")
    assert "characters a bearer token cannot contain" in result.error["message"]
    assert host.calls == []


@pytest.mark.parametrize(
    "answer, status",
    [(b" YES ", 0), (b"y" + b" " * 35 + b"no", 0), (b"ye", 9), (b"", 9), (b"y\xff", 1)],
)
def test_only_a_yes_installs(host, corvane, answer, status):
    corvane.env |= TOKEN
    terminal = host.on_terminal(*ENDPOINT)
    terminal.expect(f"Install the collector service on this host and enroll it with {URL}? [y/N] ")
    os.write(terminal.descriptor, answer + b"\n")
    assert terminal.wait() == status
    assert bool(host.calls) == (status == 0)


@pytest.mark.parametrize(
    "answer, message",
    [
        (Response(404), "marlwick-opamp.gpg answered HTTP 404; check --repo-url"),
        (Response(chunks=[b"k" * LIMIT, b"k"]), "could not download"),
        (drop_connection, "could not download"),
    ],
)
def test_a_failed_download_places_nothing(host, platform, answer, message):
    platform.route("GET", "/marlwick-opamp.gpg", answer)
    result = host.json(*ENDPOINT, "--yes", env=TOKEN)
    assert result.failure == (6, "collector_download_failed")
    assert message in result.error["message"]
    assert [call["words"][:2] for call in host.calls] == [["install", "-d"]]


@pytest.mark.parametrize(
    "script, interpreter, message",
    [
        (
            "exit 100",
            "/bin/sh",
            "`apt-get update` failed (exit status: 100); fix the problem it reported",
        ),
        ("kill -9 $$", "/bin/sh", "`apt-get update` failed (signal: 9 (SIGKILL)); fix"),
        ("", "/no/such/shell", "could not run `apt-get update`: No such file or directory"),
    ],
)
def test_a_failed_command_ends_the_install(host, corvane, script, interpreter, message):
    corvane.add_program("apt-get", script, interpreter)
    result = host.json(*ENDPOINT, "--yes", env=TOKEN)
    assert result.failure == (1, "collector_install_failed")
    assert result.error["message"].startswith(message)
    assert host.programs == ["install"] * 3


def test_an_interrupted_install_leaves_no_temporary_file(host, corvane):
    corvane.add_program("install", 'if [ "$1" = -m ]; then echo "$TMPDIR"/*; kill -TERM $PPID; fi')
    result = host.install("--unmanaged", "--project", "checkout", "--yes")
    assert result.status == -signal.SIGTERM
    assert "corvane-collector-" in result.stderr and "corvane-download-" in result.stderr
    assert list(host.temporary.iterdir()) == []


def test_the_password_of_a_repository_is_never_shown(host, platform):
    repository = platform.origin.replace("://", "://mirror:s3cret-word@")
    words = [*ENDPOINT, "--repo-url", repository]
    shown = [host.install(*words, "--dry-run", "--yes").text, host.json(*words, "--dry-run").stdout]
    platform.route("GET", "/marlwick-opamp.gpg", Response(404))
    shown.append(host.json(*words, "--yes", env=TOKEN).stderr)
    assert all("s3cret-word" not in text and "***@" in text for text in shown), shown
