import hashlib
import json

import pytest

ATTEMPT = "0F8FAD5B-D9CB-469F-A165-70867728950E"
ONBOARDING = {"CORVANE_AUTH_SOURCE": "agent-setup", "CORVANE_SETUP_ATTEMPT_ID": ATTEMPT}
NO_LINK = "Could not get the project view link"


def add_agent(corvane, name, status=0):
    """Returns a function that gives what the agent was started with."""
    record = corvane.bin / f"{name}.json"
    script = f"""import json, os, sys
given = "" if sys.stdin.isatty() else sys.stdin.read()
json.dump(dict(words=sys.argv[1:], env=dict(os.environ), input=given), open("{record}", "w"))
sys.exit({status})"""
    corvane.add_program(name, script, interpreter="/usr/bin/python3")
    return lambda: json.loads(record.read_text())


def test_printed_prompt_carries_the_target_the_task_and_the_guide(corvane, platform):
    words = "--region eu --org acme wizard --project api --task hosts --print-prompt"
    data = corvane.json(*words.split(), env=ONBOARDING).data

    for part in [
        "pass `--region eu`",
        "`acme/api` as the exact",
        "host-metrics path",
        ATTEMPT.lower(),
    ]:
        assert part in data["prompt"]
    guide = data["prompt"][data["prompt"].index("# Corvane CLI Setup Instructions") :]
    assert data["guide"]["sha256"] == hashlib.sha256(guide.encode()).hexdigest()


@pytest.mark.parametrize(
    "words, message",
    [
        ("--task a--b", "setup task must be 1-64"),
        ("--task " + "a" * 65, "setup task must be 1-64"),
        ("--project api", "`wizard --project` requires `--org`"),
        ("--output json", "requires human output"),
        ("", "redirected wizard use cannot ask"),
        ("--agent codex --no-input", "Codex setup is interactive"),
        ("--agent claude --org other", "belongs to organization"),
        ("--agent claude --region eu", "but setup selected"),
        ("--agent claude", "Claude Code was not found"),
    ],
)
def test_refusals_come_before_any_request(corvane, platform, words, message):
    corvane.connect(platform.origin, "acme", "checkout")
    result = corvane("wizard", *words.split())
    assert (result.status, platform.requests) == (2, [])
    assert message in result.stderr


def test_unattended_run_connects_reports_and_withholds_the_key(headless, platform):
    started = add_agent(headless, "claude")
    name = platform.projects[0].name
    words = [
        "--no-input",
        "--org",
        platform.organization,
        "wizard",
        "--project",
        name,
        "--agent",
        "claude",
    ]
    result = headless(*words, env=ONBOARDING | {"CORVANE_MCP_TOKEN": "secret"})

    assert result.status == 0, result.stderr
    assert f"✓ Project {platform.organization}/{name} (connected)" in result.stderr
    assert any(
        request.path.endswith(f"/{ATTEMPT.lower()}/project-ready/") for request in platform.requests
    )
    agent = started()
    assert agent["words"][-2:] == ["--permission-prompts", "none"]
    assert "API key is not available to you" in agent["input"]
    assert not {"CORVANE_API_KEY", "CORVANE_MCP_TOKEN"} & set(agent["env"])
    assert agent["env"]["CORVANE_SETUP_ATTEMPT_ID"] == ATTEMPT.lower()


def test_failures_of_the_agent(connected):
    add_agent(connected, "claude", status=3)
    assert (
        "exited unsuccessfully (exit status: 3)" in connected("wizard", "--agent", "claude").stderr
    )
    connected.add_program("claude", "", interpreter="/missing")
    assert "could not start Claude Code" in connected("wizard", "--agent", "claude").stderr


def test_project_opens_after_an_interactive_agent(connected, platform):
    started, opened = add_agent(connected, "codex"), connected.add_browser()
    connected.on_terminal("wizard").expect("Codex (detected)").expect("Opened the project")

    assert opened() == f"{platform.origin}/{platform.organization}/{platform.projects[0].name}"
    [prompt] = started()["words"]
    assert prompt.startswith(f"Corvane is connected: `--base-url {platform.origin} --org")


def test_cloned_project_file_cannot_draw_a_credential_to_its_server(corvane, platform):
    corvane.connect(platform.origin, platform.organization, "checkout")
    corvane.env["CORVANE_MCP_TOKEN"] = "secret"
    add_agent(corvane, "codex")
    corvane.on_terminal("wizard").expect(NO_LINK)
    assert platform.requests_to("POST", "/mcp") == []


def test_menu_without_an_agent(connected):
    def choose(keys):
        return connected.on_terminal("wizard").expect("Who should set up Corvane?").send(keys)

    choose("\x03").expect("no agent was started")
    choose("\r").expect("Clipboard unavailable").expect("# Corvane CLI setup handoff")

    connected.env["DISPLAY"] = ":0"
    connected.add_program("xclip", "exit 1")
    copied = add_agent(connected, "xsel")
    choose("\r").expect("Copied the setup instructions")
    assert copied()["input"].startswith("# Corvane CLI setup handoff")

    opened = connected.add_browser()
    choose("\x1b[B\r").expect("Add Data page in your browser.")
    assert opened().endswith("/settings/setup")


def test_only_a_user_without_a_sign_in_is_asked_for_one(signed_in, platform):
    add_agent(signed_in, "claude")
    words = [
        "wizard",
        "--project",
        platform.projects[0].name,
        "--agent",
        "claude",
        "--no-open-project",
    ]
    signed_in.on_terminal("--org", "other", *words).expect("How do you want").send("\x03").expect(
        "nothing changed"
    )
    signed_in.on_terminal("--org", platform.organization, *words).expect(
        "Claude Code handed control back"
    )
