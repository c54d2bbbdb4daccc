"""The commands `agent proxy launch`, `serve` and `credential`."""

import json
import os
import re
import signal
import socket
from hashlib import sha256

import pytest
from proxy_support import SERVE, Proxy, ready
from stand_in import Response

LAUNCH = ["--beta", "agent", "proxy", "launch"]

# Reports, to the file `report`, what the proxy answers it and what it has beside the command line
# and the environment that the harness notes.
AGENT = """
import json, os, sys, urllib.request
descriptors = sorted(os.listdir("/proc/self/fd"))
[url] = [value for name, value in os.environ.items() if name.endswith("_BASE_URL")]
[token] = {value for name, value in os.environ.items() if name.endswith(("_TOKEN", "_API_KEY"))}
answer = urllib.request.urlopen(\
urllib.request.Request(url, headers={"x-api-key": token})).read().decode()
files = [[file.path, file.stat().st_mode & 0o777, open(file).read()] \
for file in os.scandir(os.environ["TMPDIR"])]
with open("{report}", "w") as report:
    json.dump(dict(url=url, token=token, answer=answer, files=files, descriptors=descriptors,
                   group=os.getpgrp()), report)
sys.exit(42)
"""


@pytest.fixture
def temporary(corvane, tmp_path):
    (tmp_path / "tmp").mkdir()
    corvane.env["TMPDIR"] = str(tmp_path / "tmp")
    return tmp_path / "tmp"


@pytest.fixture
def gateway(platform):
    platform.route("GET", "/gateway/{provider}", lambda _, provider: Response(body=provider))
    return ["--port", "0", "--gateway-url", f"{platform.origin}/gateway"]


@pytest.fixture
def launch(ready, gateway, temporary):
    """Gives the agent's report, with only the variables that were set for it."""

    def launch(agent, display_name, *words):
        report = temporary.parent / "report"
        ready.add_program(agent, AGENT.replace("{report}", str(report)), "/usr/bin/python3")
        passed_on = {"TERM": "xterm", "LC_ANYTHING": "1"}
        withheld = dict.fromkeys(
            ["OPENAI_API_KEY", "ANTHROPIC_API_KEY", "CORVANE_MCP_TOKEN", "LC", "path"], "secret"
        )
        result = ready(*LAUNCH, agent, *gateway, *words, env=passed_on | withheld)
        assert (result.status, result.stderr) == (42, "")
        assert (
            result.stdout
            == f"Routing {display_name} through Corvane while this process is running.\n"
        )

        [child] = ready.children()
        report = json.loads(report.read_text()) | {
            "words": [word.decode() for word in child.arguments],
            "env": {name.decode(): value.decode() for name, value in child.environment.items()},
        }
        for name in ["HOME", "PATH", "TMPDIR", "SSL_CERT_FILE", *passed_on]:
            assert report["env"].pop(name) == (ready.env | passed_on)[name]
        assert report["descriptors"] == ["0", "1", "2", "3"]  # the last is the listing's own
        assert report["group"] == os.getpgrp()
        assert list(temporary.iterdir()) == []
        return report

    return launch


def test_launch_codex(launch):
    report = launch("codex", "Codex", "--model", "m", "--", "exec", "--", "prompt")
    url, token, provider = report["url"], report["token"], "model_providers.corvane_proxy"
    assert report["words"] == [
        "exec",
        *("-c", 'model_provider="corvane_proxy"'),
        *("-c", f'{provider}.name="Corvane Gateway proxy"'),
        *("-c", f'{provider}.base_url="{url}"'),
        *("-c", f'{provider}.wire_api="responses"'),
        *("-c", f'{provider}.env_key="CORVANE_PROXY_TOKEN"'),
        *("--model", "m", "--", "prompt"),
    ]
    credentials = {"OPENAI_API_KEY": token, "CORVANE_PROXY_TOKEN": token}
    assert report["env"] == credentials | {"OPENAI_BASE_URL": url, "OPENAI_MODEL": "m"}
    assert (report["answer"], report["files"]) == ("openai", [])


def test_launch_claude(launch):
    report = launch("claude", "Claude Code", "--", "-p", "--", "--settings")
    routing = {"ANTHROPIC_AUTH_TOKEN": report["token"], "ANTHROPIC_BASE_URL": report["url"]}
    other_providers = {f"CLAUDE_CODE_USE_{name}": "0" for name in ("BEDROCK", "FOUNDRY", "VERTEX")}
    [(path, mode, text)] = report["files"]
    assert text == json.dumps(
        {"env": {"ANTHROPIC_API_KEY": ""} | routing | other_providers}, separators=(",", ":")
    )
    assert report["words"] == ["--settings", path, "-p", "--", "--settings"]
    assert (mode, report["env"], report["answer"]) == (0o600, routing, "anthropic")


def test_launch_copilot(launch):
    report = launch("copilot", "GitHub Copilot", "--model", "m")
    [(path, _, text)] = report["files"]
    assert (text, report["words"], report["answer"]) == (
        '{"providers":{},"models":{}}\n',
        [],
        "openai",
    )
    assert report["env"] == {
        "COPILOT_PROVIDERS_CONFIG": path,
        "COPILOT_PROVIDER_BASE_URL": report["url"],
        "COPILOT_PROVIDER_TYPE": "openai",
        "COPILOT_PROVIDER_API_KEY": report["token"],
        "COPILOT_PROVIDER_WIRE_API": "responses",
        "COPILOT_MODEL": "m",
    }


def test_launch_checks_its_arguments_before_anything_else(corvane):
    assert corvane.json(*LAUNCH, "codex").failure == (1, "proxy_launch_machine_output_unsupported")
    for words, message in [
        (["copilot"], "requires a non-empty `--model <MODEL>`"),
        (["copilot", "--model", " "], "requires a non-empty `--model <MODEL>`"),
        (["claude", "--", "--settings", "x"], "Claude proxy launch manages `--settings`"),
        (["claude", "--", "-p", "--settings=x"], "Claude proxy launch manages `--settings`"),
    ]:
        result = corvane(*LAUNCH, *words)
        assert result.status == 1 and message in result.stderr


@pytest.mark.parametrize(
    "interpreter, script, status, message",
    [
        ("/bin/sh", "kill -9 $$", 1, ""),
        ("/bin/sh", "kill -TERM $PPID", -signal.SIGTERM, ""),
        ("/missing", "", 1, "Error: failed to start the coding agent: No such file"),
    ],
)
def test_no_ending_leaves_the_settings_file_behind(
    ready, gateway, temporary, interpreter, script, status, message
):
    ready.add_program("claude", f"{script}; exec /bin/sleep 1", interpreter)
    result = ready(*LAUNCH, "claude", *gateway)
    assert result.status == status and result.stderr.startswith(message)
    assert list(temporary.iterdir()) == []


def test_serve_can_be_interrupted_as_soon_as_it_has_printed(ready, gateway):
    process = ready.start(*SERVE, *gateway)
    text = b"".join(process.stdout.readline() for _ in range(5)).decode()
    process.send_signal(signal.SIGINT)
    assert re.fullmatch(
        r"Corvane Gateway proxy is listening on (http://127\.0\.0\.1:\d+)\.\n"
        r"Codex/OpenAI base URL: \1/proxy/openai\n"
        r"Claude/Anthropic base URL: \1/proxy/anthropic\n"
        r"Use this temporary local credential:\n[0-9a-f]{64}\n",
        text,
    )
    assert process.wait() == 0


def test_only_the_default_port_falls_back(ready, gateway):
    first, second = Proxy(ready, *gateway[2:]), Proxy(ready, *gateway[2:])
    assert second.address != first.address and second.token != first.token
    assert second.ask("/openai") == (200, b"openai")

    with socket.create_server(("127.0.0.1", 0)) as busy:
        result = ready.json(*SERVE, *gateway[2:], "--port", str(busy.getsockname()[1]))
    assert result.error["message"].startswith(
        "failed to bind the requested loopback port: Address already in use"
    )


def test_what_keeps_the_proxy_from_starting(ready, platform):
    unsafe = "Gateway URL must be HTTPS or loopback HTTP without credentials, query, or fragment"
    headless = {"CORVANE_API_KEY": platform.api_key, "CORVANE_BASE_URL": platform.origin}
    for words, env, message in [
        ([], headless, "`corvane --beta agent proxy` requires browser OAuth; unset"),
        ([], {}, "self-hosted Gateway proxying requires `--gateway-url`"),
        (["--gateway-url", "gateway"], {}, "Gateway URL is invalid: "),
        (["--gateway-url", "http://127.0.0.2/"], {}, unsafe),
        (["--gateway-url", "https://user@gateway.example/"], {}, unsafe),
        (["--gateway-url", "https://gateway.example/?"], {}, unsafe),
        (["--gateway-url", "https://gateway.example/#"], {}, unsafe),
    ]:
        result = ready.json(*SERVE, *words, env=env)
        assert result.failure == (1, "gateway_proxy_failed") and result.error["message"].startswith(
            message
        )
    assert ready.json(*SERVE, "--data-dir", "elsewhere").failure == (2, "current_project_invalid")


def test_credential_prints_the_bare_key_of_its_own_profile(corvane, keyring):
    identity = {"target": "https://us.corvane.example", "organization": "acme", "project_id": "p"}
    profile = sha256(
        b"".join(len(part).to_bytes(8, "big") + part.encode() for part in identity.values())
    ).hexdigest()
    for name in (profile, "0" * 64):
        keyring.set(
            f"gateway-key|{name}",
            json.dumps(identity | {"version": 1, "key_id": "k", "token": "the-key"}),
        )

    def credential(profile, **options):
        return corvane.json("agent", "proxy", "credential", "--profile", profile, **options)

    assert credential(profile).text == "the-key\n"
    assert credential("1" * 64).failure == (1, "gateway_key_missing")
    assert credential("1" * 63).failure == (1, "gateway_proxy_failed")
    assert "belongs to a different profile" in credential("0" * 64).error["message"]
    keyring.set(f"gateway-key|{'2' * 64}", json.dumps({"version": "hunter2"}))
    unreadable = credential("2" * 64).error["message"]
    assert (
        "failed to parse Corvane Gateway key: invalid type: string" in unreadable
        and "hunter2" not in unreadable
    )
    with open("/dev/full", "w") as full:
        assert credential(profile, stdout=full).failure == (1, "gateway_key_output_failed")
