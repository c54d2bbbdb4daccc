"""What all commands share: parsing, help, failures and the standard streams."""

import json
import os
import re
import shlex
import subprocess
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
# A command line as a text shows it: at the start of a line, in backquotes, or in `$(...)`.
INVOCATION = re.compile(r"""(?:^[ \t]*|`|\$\()corvane ((?:'[^']*'|"[^"]*"|[^`|)\n])*)""", re.M)
PLACEHOLDER = re.compile(r"<[A-Za-z-]+>|(?<!')\{\d*\}")
TARGET_OPTIONS = re.compile(r"--(?:base-url|region) \S+")
# Texts that name a command without asking anyone to run it.
NAMED_NOT_RUN = {
    "collector install --unmanaged",  # the comment at the top of the configuration that it writes
}


@pytest.mark.parametrize(
    "words, code, fragment",
    [
        (["auht"], "invalid_arguments", "did you mean 'auth'?"),
        (["auth", "status", "--colr", "never"], "invalid_arguments", "did you mean '--color'?"),
        (["auth", "switch", b"\xff"], "invalid_arguments", "invalid UTF-8"),
        ([b"\x1b[2J\xff"], "invalid_arguments", "\\u{1b}[2J\ufffd"),
        (
            ["auth", "status", "--base-url", "http://corvane.example"],
            "target_invalid",
            "must use HTTPS",
        ),
        (
            ["auth", "status", "--base-url", "https://u:pw@corvane .example"],
            "target_invalid",
            '"https://***@corvane .example"',
        ),
        (
            ["--org", "personal", "auth", "status"],
            "organization_invalid",
            "`personal` is not an organization",
        ),
        (
            ["auth", "status", "--output=jsonl"],
            "jsonl_requires_stream",
            "requires a streaming or list result",
        ),
        (
            ["version", "--json", "--output", "jsonl"],
            "conflicting_output",
            "--json conflicts with --output jsonl",
        ),
    ],
)
def test_usage_failures(corvane, words, code, fragment):
    result = corvane.json(*words)
    assert result.failure == (2, code)
    assert fragment in result.error["message"]
    assert result.stdout == "" and result.stderr.startswith(
        '{"version":1,"error":{"category":"usage","code":'
    )


def test_an_option_beats_its_environment_variable(corvane):
    environment = {"CORVANE_BASE_URL": "nonsense"}
    assert corvane.json("auth", "status", env=environment).failure == (2, "target_invalid")
    assert corvane("auth", "status", "--base-url=https://own.example", env=environment).status == 0


def test_help(corvane):
    assert "Get started:" in corvane("--help").text
    assert "Usage: corvane auth [OPTIONS]" in corvane("auth", "-h").text
    assert "Examples:" not in corvane("auth", "switch", "--help").text
    long_help = corvane("help", "auth", "switch", env={"COLUMNS": "44"}).text
    assert "Examples:" in long_help and max(map(len, long_help.splitlines())) <= 44
    example = (
        "corvane --beta collector install --endpoint wss://opamp.example.com/v1/opamp "
        "--token-stdin --yes < token.txt"
    )
    assert f"\n  {example}\n" in corvane("help", "collector", "install", env={"COLUMNS": "60"}).text

    bare = corvane()
    assert (bare.status, bare.stdout) == (2, "") and "Get started:" in bare.stderr


def test_a_launcher_can_rename_the_command(corvane):
    corvane.env["CORVANE_CLI_COMMAND_NAME"] = "corvane-cli"
    texts = corvane("help", "auth", "switch").text + corvane("auth", "switch", "acme").stderr
    assert (
        "Usage: corvane-cli auth" in texts
        and "run `corvane-cli auth`" in texts
        and "corvane " not in texts
    )


def test_color(corvane):
    failing = ["auth", "switch", "acme"]
    assert corvane(*failing).stderr.startswith("Error: ")
    assert corvane(*failing, "--color=always").stderr.startswith("\x1b[1m\x1b[31mError:\x1b[0m ")
    assert "\x1b" not in corvane.json(*failing, "--color=always").stderr
    assert corvane(*failing, env={"CLICOLOR_FORCE": "1"}).stderr.startswith("\x1b[1m")
    assert corvane(*failing, env={"CLICOLOR_FORCE": "0"}).stderr.startswith("Error: ")
    for options, environment, colored in [
        ([], {}, True),
        ([], {"NO_COLOR": "1"}, False),
        ([], {"NO_COLOR": "1", "CLICOLOR_FORCE": "1"}, False),
        ([], {"CLICOLOR": "0"}, False),
        ([], {"TERM": "dumb"}, False),
        (["--color", "never"], {"CLICOLOR_FORCE": "1"}, False),
        (["--color", "always"], {"NO_COLOR": "1", "TERM": "dumb"}, True),
    ]:
        terminal = corvane.on_terminal(*options, *failing, env=environment)
        assert terminal.wait() == 3 and (b"\x1b" in terminal.raw) == colored, options


@pytest.mark.parametrize("on_terminal", ["stdout", "stderr"])
def test_each_stream_is_coloured_by_its_own_terminal(corvane, on_terminal):
    """Under `--color auto`, with the other stream a pipe: a result on standard output, and a
    failure on standard error."""
    piped = "stderr" if on_terminal == "stdout" else "stdout"
    for words, stream in [(["doctor", "status"], "stdout"), (["auth", "switch", "acme"], "stderr")]:
        terminal = corvane.on_terminal("--color", "auto", *words, **{piped: subprocess.PIPE})
        terminal.wait()
        if stream == on_terminal:
            written = terminal.raw
        else:
            written = (
                terminal.stdout.encode() if piped == "stdout" else terminal.process.stderr.read()
            )
        assert written.strip() and (b"\x1b[" in written) == (stream == on_terminal), (
            words,
            written,
        )


def test_a_path_that_is_not_utf8_is_shown_as_utf8(corvane):
    """Each byte that is not UTF-8 stands as U+FFFD, in a result and in a failure, for programs
    and for people; the harness reads both streams as strict UTF-8."""
    home = corvane.home.parent / "h\udcffome"
    (home / ".corvane/active-oauth.toml").mkdir(parents=True)
    shown = corvane.home.parent / "h\ufffdome"
    env = {"HOME": str(home)}
    status = corvane.json("--beta", "agent", "codex", "status", env=env)
    assert status.data["native_config_path"] == f"{shown}/.codex/config.toml"
    refusal = f"refusing to use non-regular active OAuth profile {shown}/.corvane/active-oauth.toml"
    assert corvane.json("auth", "status", env=env).error["message"] == refusal
    assert corvane("auth", "status", env=env).stderr == f"Error: {refusal}\n"


def test_unusable_standard_output(corvane):
    read_end, write_end = os.pipe()
    os.close(read_end)
    with open(write_end, "w") as closed_pipe, open("/dev/full", "w") as full:
        assert corvane("auth", "status", stdout=closed_pipe).status == 0
        assert corvane.json("auth", "status", stdout=full).failure == (1, "output_write_failed")
        assert corvane("auth", "switch", "acme", stderr=full).status == 1
    assert corvane("auth", "status", preexec_fn=lambda: os.close(1)).status == 0


def string_literals(source):
    """The texts of a C++ file's string literals, with adjacent ones joined."""
    source = re.sub(r'"\s*\n\s*"', "", source)
    return re.findall(r'R"\((.*?)\)"', source, re.S) + re.findall(
        r'(?<!R)"((?:[^"\\\n]|\\.)*)"', source
    )


def documented_invocations():
    """Every command line that a document, a help text or a message tells someone to run."""
    texts = [
        path.read_text()
        for path in [*ROOT.glob("skills/**/*.md"), *ROOT.glob("docs/*.md"), ROOT / "README.md"]
    ]
    for path in ROOT.glob("src/**/*.[ch]*"):
        for text in string_literals(path.read_text()):
            text = re.sub(
                r"(`|\\n  )\{\} ", r"\1corvane ", text
            )  # where the command's own name goes
            texts.append("\n".join(re.findall(r"`corvane [^`]*`|(?<=\\n  )corvane [^\\]*", text)))
    found = set()
    for text in texts:
        for line in text.splitlines():
            if line.startswith("#"):
                continue  # a heading names a command, and runs nothing
            for words in INVOCATION.findall(line):
                if not PLACEHOLDER.search(words):
                    found.add(TARGET_OPTIONS.sub("", words.partition(" < ")[0]).strip())
    return found - NAMED_NOT_RUN


def test_every_documented_invocation_is_a_valid_command_line(corvane):
    invocations = documented_invocations()
    assert len(invocations) > 100
    refusal = corvane.json("--base-url", "ftp://x", "skill", "list").error["message"]
    wrong = []
    for invocation in sorted(invocations):
        words = shlex.split(invocation)
        names = [word for word in words if word != "--beta"]
        parsed = corvane("--base-url", "ftp://x", *words)
        # The origin is refused after the words are parsed, and before anything is done; help and
        # the version are printed before that, and a text may name a family of commands.
        if refusal not in parsed.stderr and parsed.status != 0:
            if (
                not all(re.fullmatch("[a-z-]+", name) for name in names)
                or corvane("help", *names).status
            ):
                wrong.append(invocation)
        # The beta gate comes after a usable origin; nothing answers on this one.
        elif "--beta" not in words:
            result = corvane.json("--base-url", "http://127.0.0.1:9", *words)
            if result.status != 0 and '"code":"beta_required"' in result.stderr:
                wrong.append(invocation)
    assert wrong == [], "\n".join(wrong)


@pytest.mark.parametrize(
    "words, refusal, unreadable",
    [
        (
            ["--beta", "api", "projects", "delete", "X"],
            (
                2,
                "api_confirmation_required",
                "Cannot delete the remote Corvane project because {}; inspect the resource, "
                "then pass --yes to consent explicitly",
            ),
            "api_confirmation_failed",
        ),
        (
            ["project", "clean"],
            (
                2,
                "project_clean_confirmation_required",
                "Local project cleanup requires confirmation and {}; "
                "pass --yes to consent explicitly",
            ),
            "project_clean_prompt_failed",
        ),
        (
            ["mcp", "call", "erase", "--input={}"],
            (
                2,
                "mcp_confirmation_required",
                "This MCP tool may modify state and {}; pass --yes to consent explicitly",
            ),
            "mcp_local_failed",
        ),
        (
            ["--beta", "agent", "codex", "remove", "--delete-config"],
            (
                1,
                "codex_exporter_failed",
                "deleting the exporter credential requires --yes "
                "when no interactive terminal is available",
            ),
            "codex_exporter_failed",
        ),
    ],
    ids=["api delete", "project clean", "mcp call", "codex remove"],
)
def test_each_confirmation_refuses_in_its_own_words(
    connected, platform, words, refusal, unreadable
):
    platform.mcp.add_tool("erase", {}, read_only=False)
    status, code, message = refusal
    for options, reason in [
        ({"input": "y\n"}, "no confirmation terminal is available"),
        ({}, "--no-input forbids confirmation"),
    ]:
        result = connected.json(*words, *([] if options else ["--no-input"]), **options)
        assert (result.failure, result.error["message"]) == ((status, code), message.format(reason))

    terminal = connected.on_terminal("--output", "json", *words).expect("[y/N]")
    os.write(terminal.descriptor, b"\xff\n")
    assert (terminal.wait(), f'"code":"{unreadable}"' in terminal.text) == (1, True)


@pytest.mark.parametrize(
    "words, question, status",
    [
        (["--beta", "api", "projects", "delete", "X"], "`X`? [y/N] ", 9),
        (["project", "clean"], "Continue? [y/N]\n", 9),
        (["init", "new"], "Project name: ", 1),
        (["auth"], "in your browser...", 3),
    ],
    ids=["api delete", "project clean", "init new", "auth"],
)
def test_what_follows_a_prompt_closed_by_end_of_input_starts_its_own_line(
    connected, words, question, status
):
    terminal = connected.on_terminal(*words).expect(question).send("\x04")
    assert terminal.wait() == status
    after_question = terminal.text.split(question.rstrip("\n"), 1)[1]
    assert after_question.startswith("\n") and not after_question.startswith("\n\n")


SKILL_ENTRY = ["name", "type", "description", "url", "digest", "source", "cli_version"]
NO_STORE = {"DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent"}
# The words after `--output`: the fixture that runs them, the environment, where the records are in
# the payloads, and the records' members in the order of their layout. An identity is a JSON value,
# in key order; the others are written in an order of their own.
LAYOUTS = {
    "json doctor": (
        "corvane",
        {},
        lambda data: data[0]["checks"],
        ["name", "status", "detail", "remediation"],
    ),
    "json doctor credentials": (
        "corvane",
        NO_STORE,
        list,
        ["backend", "check", "status", "failure_kind", "remediation"],
    ),
    "json skill list": ("corvane", {}, lambda data: data[0], SKILL_ENTRY),
    "jsonl skill list": ("corvane", {}, list, SKILL_ENTRY),
    "json skill show corvane-query": ("corvane", {}, list, SKILL_ENTRY),
    "json whoami": (
        "signed_in",
        {},
        lambda data: [data[0]["identity"]],
        ["organization_name", "project", "scopes", "user_email", "user_name"],
    ),
}


@pytest.mark.parametrize("words", LAYOUTS)
def test_records_keep_the_order_of_their_layout(request, words):
    fixture, env, records, members = LAYOUTS[words]
    result = request.getfixturevalue(fixture)("--output", *words.split(), env=env)
    found = records([json.loads(line)["data"] for line in result.stdout.splitlines()])
    assert found
    unlisted = set().union(*found) - set(members)
    assert not unlisted, f"add {sorted(unlisted)} to the row of `{words}` in LAYOUTS"
    for record in found:
        assert list(record) == [key for key in members if key in record]
    unseen = set(members) - set().union(*found)
    assert (
        not unseen
    ), f"the row of `{words}` in LAYOUTS lists {sorted(unseen)}, which it never prints"
