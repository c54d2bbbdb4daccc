"""`auth status` and `auth switch`, and the file that they share."""

import signal

import pytest

US, EU = "https://us.corvane.example", "https://eu.corvane.example"


def saved(corvane):
    return [
        (entry["server"], entry["organization"])
        for entry in corvane.json("auth", "status").data["profiles"]
    ]


def test_status_lists_profiles_and_marks_the_active_one(corvane):
    assert corvane.json("auth", "status").data == {"profiles": []}
    assert "corvane auth" in corvane("auth", "status").text

    corvane.remember_profiles((EU + ":443/", "acme"), (US, "acme-labs"))
    assert corvane.json("auth", "status").data["profiles"] == [
        {"active": True, "organization": "acme", "server": EU},
        {"active": False, "organization": "acme-labs", "server": US},
    ]
    assert corvane("auth", "status").text == f"* acme       {EU} (active)\n  acme-labs  {US}\n"


def test_switch_moves_a_profile_to_the_front(corvane):
    corvane.remember_profiles(("https://own.example", "own"), (US, "acme"), (EU, "acme"))
    corvane.profile_file.chmod(0o640)

    assert "multiple Corvane origins" in corvane.json("auth", "switch", "acme").error["message"]
    assert corvane.json("auth", "switch", "nobody").failure == (3, "login_required")
    assert corvane.json("auth", "switch").failure == (2, "organization_required")
    assert corvane.json("auth", "switch", "--org=acme", "--region=eu").data == {
        "organization": "acme",
        "server": EU,
    }
    assert saved(corvane) == [(EU, "acme"), ("https://own.example", "own"), (US, "acme")]
    assert corvane.profile_file.stat().st_mode & 0o777 == 0o640


@pytest.mark.parametrize(
    "contents, message",
    [
        (b"[=", "failed to parse active OAuth profile"),
        (b"a." * 100_000 + b"a = 1", "failed to parse active OAuth profile"),
        (b"\xff", "active OAuth profile is not valid UTF-8"),
        (b'version = 2\nresource = ""', "unsupported active OAuth profile schema version 2"),
        (b'version = 1\nresource = "http://corvane.example"', "must use HTTPS"),
        (b"#" * 262_145, "exceeds the 262144-byte local file limit"),
    ],
    ids=["syntax", "long key", "encoding", "version", "origin", "size"],
)
def test_an_unreadable_file_is_reported_and_left_alone(corvane, contents, message):
    corvane.profile_file.parent.mkdir()
    corvane.profile_file.write_bytes(contents)
    for command in (["status"], ["switch", "acme"]):
        result = corvane.json("auth", *command)
        assert result.failure == (1, "oauth_profile_failed")
        assert message in result.error["message"]
    assert corvane.profile_file.read_bytes() == contents


@pytest.mark.parametrize(
    "keys, status, active",
    [
        ("\x1b[B\x1b[B\r", 0, "third"),
        ("kk\r", 0, "second"),
        ("39\r", 0, "third"),
        ("j\x1b", 9, "first"),
        ("\x03", 9, "first"),
    ],
)
def test_switch_offers_a_picker(corvane, keys, status, active):
    corvane.remember_profiles((US, "first"), (US, "second"), (EU, "third"))
    terminal = corvane.on_terminal("auth", "switch").expect("› first").send(keys)
    assert terminal.wait() == status
    assert terminal.is_restored
    assert saved(corvane)[0][1] == active


@pytest.mark.parametrize("color, styled", [("auto", True), ("never", False)])
def test_the_picker_follows_the_color_choice_under_json_output(corvane, color, styled):
    corvane.remember_profiles((US, "first"), (US, "second"))
    terminal = corvane.on_terminal("--output", "json", "--color", color, "auth", "switch")
    assert terminal.expect("Esc cancel").send("\x1b").wait() == 9
    assert (b"\x1b[38;2;230;32;233m" in terminal.raw) == styled


def test_the_picker_cuts_its_lines_to_a_narrow_terminal(corvane):
    corvane.remember_profiles((US, "an-organization-with-a-long-name"), (EU, "second"))
    terminal = corvane.on_terminal("auth", "switch", columns=30).expect("Enter select…").send("j\r")
    assert terminal.wait() == 0 and saved(corvane)[0][1] == "second"
    frame = terminal.text.split("Switched to")[0].splitlines()
    assert "  › an-organization-with-a-lo…" in frame and "  ↑/↓ navigate · Enter select…" in frame
    assert max(map(len, frame)) <= 30


def test_a_signal_during_the_picker_restores_the_terminal(corvane):
    corvane.remember_profiles((US, "first"))
    terminal = corvane.on_terminal("auth", "switch").expect("Esc cancel")
    terminal.process.terminate()
    assert terminal.wait() == -signal.SIGTERM
    assert terminal.is_restored and terminal.raw.endswith(b"\x1b[?25h")
