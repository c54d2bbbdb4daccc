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

@pytest.fixture
def gateway(platform):
    platform.route("GET", "/gateway/{provider}", lambda _, provider: Response(body=provider))
    return ["--port", "0", "--gateway-url", f"{platform.origin}/gateway"]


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
    assert result.error["message"].startswith("failed to bind the requested loopback port: Address already in use")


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
        assert result.failure == (1, "gateway_proxy_failed") and result.error["message"].startswith(message)
    assert ready.json(*SERVE, "--data-dir", "elsewhere").failure == (2, "current_project_invalid")


def test_credential_prints_the_bare_key_of_its_own_profile(corvane, keyring):
    identity = {"target": "https://us.corvane.example", "organization": "acme", "project_id": "p"}
    profile = sha256(b"".join(len(part).to_bytes(8, "big") + part.encode() for part in identity.values())).hexdigest()
    for name in (profile, "0" * 64):
        keyring.set(f"gateway-key|{name}", json.dumps(identity | {"version": 1, "key_id": "k", "token": "the-key"}))

    def credential(profile, **options):
        return corvane.json("agent", "proxy", "credential", "--profile", profile, **options)

    assert credential(profile).text == "the-key\n"
    assert credential("1" * 64).failure == (1, "gateway_key_missing")
    assert credential("1" * 63).failure == (1, "gateway_proxy_failed")
    assert "belongs to a different profile" in credential("0" * 64).error["message"]
    with open("/dev/full", "w") as full:
        assert credential(profile, stdout=full).failure == (1, "gateway_key_output_failed")
