import pytest
from harness import IGNORE_BLOCK, LEGACY_IGNORE_BLOCK

CREDENTIALS, IGNORE = ".corvane/corvane_credentials.json", ".corvane/.gitignore"


@pytest.mark.parametrize(
    "rules, left, removed, updated",
    [
        (IGNORE_BLOCK, None, [CREDENTIALS, IGNORE], []),
        ("*.log\n" + IGNORE_BLOCK, "*.log\n", [CREDENTIALS], [IGNORE]),
        ("*.log\n" + LEGACY_IGNORE_BLOCK, "*.log\n", [CREDENTIALS], [IGNORE]),
        (IGNORE_BLOCK + "*.log\n", IGNORE_BLOCK + "*.log\n", [CREDENTIALS], []),
    ],
    ids=["generated", "own rules before", "legacy", "own rules after"],
)
def test_only_what_was_generated_is_removed(connected, platform, rules, left, removed, updated):
    connected.ignore_file.write_text(rules)
    connected.ignore_file.chmod(0o640)
    changes = {"removed": removed, "updated": updated}

    assert connected.json("project", "clean", "--dry-run", "--yes").data == changes | {
        "status": "dry_run"
    }
    assert connected.json("project", "clean", "--yes").data == changes | {"status": "cleaned"}
    files = connected.ignore_file.parent.iterdir()
    remaining = [(path.name, path.read_text(), path.stat().st_mode & 0o777) for path in files]
    assert remaining == ([(".gitignore", left, 0o640)] if left else [])
    assert connected.json("project", "clean").data == {
        "removed": [],
        "status": "already_clean",
        "updated": [],
    }
    assert platform.requests == []


def test_consent_has_to_come_from_a_terminal(connected):
    assert connected.json("project", "clean", input="y\n").failure == (
        2,
        "project_clean_confirmation_required",
    )
    assert connected.on_terminal("project", "clean", "--no-input").wait() == 2
    assert (
        connected.on_terminal("project", "clean").expect("Continue? [y/N]").send("\n").wait() == 9
    )
    assert connected.credentials_file.exists()

    terminal = connected.on_terminal("project", "clean").expect(
        f"Remove:\n  {CREDENTIALS}\n  {IGNORE}\nThis does not"
    )
    assert terminal.send("y\n").expect("Removed local Corvane project configuration.").wait() == 0
    assert not connected.credentials_file.exists()


def test_an_edit_during_the_question_stops_the_whole_cleanup(connected):
    terminal = connected.on_terminal("project", "clean").expect("[y/N]")
    connected.ignore_file.write_text("edited\n")
    assert terminal.send("y\n").expect(f"{IGNORE} changed after cleanup was planned").wait() == 1
    assert connected.credentials_file.exists() and connected.ignore_file.read_text() == "edited\n"


@pytest.mark.parametrize("data_dir", ["link", "link/", "link/."])
def test_a_linked_directory_is_not_followed(connected, data_dir):
    (connected.directory / "link").symlink_to(".corvane")
    assert connected.json("project", "clean", "--yes", "--data-dir", data_dir).failure == (
        1,
        "project_clean_failed",
    )
    assert connected.credentials_file.exists()
