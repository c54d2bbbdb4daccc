"""What all commands share: parsing, help, failures and the standard streams."""

import os

import pytest


@pytest.mark.parametrize(
    "words, code, fragment",
    [
        (["auht"], "invalid_arguments", "did you mean 'auth'?"),
        (["auth", "status", "--colr", "never"], "invalid_arguments", "did you mean '--color'?"),
        (["auth", "switch", b"\xff"], "invalid_arguments", "invalid UTF-8"),
        ([b"\x1b[2J\xff"], "invalid_arguments", "\\u{1b}[2J\ufffd"),
        (["auth", "status", "--base-url", "http://corvane.example"], "target_invalid", "must use HTTPS"),
        (["auth", "status", "--base-url", "https://u:pw@corvane .example"], "target_invalid", '"https://***@corvane .example"'),
        (["--org", "personal", "auth", "status"], "organization_invalid", "`personal` is not an organization"),
        (["auth", "status", "--output=jsonl"], "jsonl_requires_stream", "requires a streaming or list result"),
        (["version", "--json", "--output", "jsonl"], "conflicting_output", "--json conflicts with --output jsonl"),
    ],
)
def test_usage_failures(corvane, words, code, fragment):
    result = corvane.json(*words)
    assert result.failure == (2, code)
    assert fragment in result.error["message"]
    assert result.stdout == "" and result.stderr.startswith('{"version":1,"error":{"category":"usage","code":')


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

    bare = corvane()
    assert (bare.status, bare.stdout) == (2, "") and "Get started:" in bare.stderr


def test_a_launcher_can_rename_the_command(corvane):
    corvane.env["CORVANE_CLI_COMMAND_NAME"] = "corvane-cli"
    texts = corvane("help", "auth", "switch").text + corvane("auth", "switch", "acme").stderr
    assert "Usage: corvane-cli auth" in texts and "run `corvane-cli auth`" in texts and "corvane " not in texts


def test_color(corvane):
    failing = ["auth", "switch", "acme"]
    assert corvane(*failing).stderr.startswith("Error: ")
    assert corvane(*failing, "--color=always").stderr.startswith("\x1b[1m\x1b[31mError:\x1b[0m ")
    assert "\x1b" not in corvane.json(*failing, "--color=always").stderr
    for environment, colored in [({}, True), ({"NO_COLOR": "1"}, False), ({"TERM": "dumb"}, False)]:
        terminal = corvane.on_terminal(*failing, env=environment)
        assert terminal.wait() == 3 and (b"\x1b" in terminal.raw) == colored


def test_unusable_standard_output(corvane):
    read_end, write_end = os.pipe()
    os.close(read_end)
    with open(write_end, "w") as closed_pipe, open("/dev/full", "w") as full:
        assert corvane("auth", "status", stdout=closed_pipe).status == 0
        assert corvane.json("auth", "status", stdout=full).failure == (1, "output_write_failed")
        assert corvane("auth", "switch", "acme", stderr=full).status == 1
    assert corvane("auth", "status", preexec_fn=lambda: os.close(1)).status == 0
