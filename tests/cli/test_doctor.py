import json
import subprocess

import pytest
from harness import IGNORE_BLOCK, PROJECT_TOKEN
from stand_in import Response
from stand_in.tether import tethered

RULE = "/corvane_credentials.json"


def diagnose(corvane, *words, **options):
    """The overall status, and the checks that found a problem."""
    report = corvane.json("doctor", *words, **options).data
    problems = [check for check in report["checks"] if check["status"] not in ("ok", "skipped")]
    assert all(check["remediation"] for check in problems)
    return report["status"], {check["name"]: check["status"] for check in problems}


def test_a_new_machine_needs_setup_and_is_left_as_it_is(corvane):
    assert diagnose(corvane) == (
        "setup_needed",
        {"authentication": "not_configured", "project": "not_configured"},
    )
    assert corvane("doctor").text == corvane("doctor", "status").text
    assert [*corvane.home.iterdir(), *corvane.directory.iterdir()] == []


def test_status_finds_local_problems_offline_and_shows_no_secret(connected, platform):
    assert diagnose(connected, "status") == ("healthy", {})
    assert diagnose(connected, "--region", "eu", env={"CORVANE_BASE_URL": None})[1] == {
        "project": "attention"
    }
    assert (
        diagnose(connected, env={"CORVANE_API_KEY": "a key with spaces"})[1]["authentication"]
        == "attention"
    )
    connected.credentials_file.chmod(0o644)
    assert diagnose(connected) == ("attention", {"project_protections": "attention"})
    assert platform.api_key not in connected("doctor").text

    connected.credentials_file.write_text(json.dumps(PROJECT_TOKEN))
    assert diagnose(connected)[1]["project"] == "attention"
    assert PROJECT_TOKEN not in connected("doctor").text
    assert platform.requests == []


def test_deep_status_tries_the_store_and_the_server(signed_in, platform):
    signed_in.connect(platform.origin, "acme", "checkout")
    assert diagnose(signed_in, "status", "--deep") == ("healthy", {})
    assert diagnose(signed_in, "--org", "other")[1]["authentication"] == "not_configured"
    platform.route("POST", "/mcp", Response(500))
    assert diagnose(signed_in, "status", "--deep") == ("attention", {"hosted_mcp": "attention"})


def test_credentials_reports_on_standard_output_either_way(corvane, keyring):
    probe = {"backend": "os_credential_store", "check": "probe"}
    available = {"status": "available", "failure_kind": None, "remediation": None}
    assert corvane.json("doctor", "credentials").data == probe | available

    result = corvane.json(
        "doctor", "credentials", env={"DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent"}
    )
    report = json.loads(result.stdout)["data"]
    assert (result.status, report["status"], report["failure_kind"]) == (
        1,
        "unavailable",
        "unavailable",
    )
    assert report["remediation"].startswith("check the user D-Bus session")


# A file of the store library's name that holds its first two functions and no others.
INCOMPLETE_STORE_LIBRARY = """
extern "C" void* secret_service_get_sync() { return nullptr; }
extern "C" int secret_service_ensure_session_sync() { return 0; }
"""


def incomplete_store_library(directory):
    directory.mkdir()
    library = directory / "libsecret-1.so.0"
    command = ["g++", "-shared", "-fPIC", "-x", "c++", "-", "-o", library]
    options = {"input": INCOMPLETE_STORE_LIBRARY, "text": True, "preexec_fn": tethered()}
    subprocess.run(command, check=True, **options)
    return library


def test_a_store_library_that_cannot_be_loaded_is_told_apart_from_a_missing_session(
    signed_in, platform, tmp_path
):
    library = tmp_path / "lib/libsecret-1.so.0"
    library.parent.mkdir()
    library.write_text("not a library\n")
    cause = "the credential-store library libsecret-1.so.0 cannot be loaded; install libsecret-1-0"
    # The shadowing file's path is shown terminal-safe.
    shadow = incomplete_store_library(tmp_path / "shadow\x1b[2J")
    shown = str(shadow).replace("\x1b", "\\u{1b}")
    lacks = (
        f"the credential-store library loaded from {shown} lacks the function "
        "secret_service_search_sync; install libsecret-1-0, and let no other file of that name be "
        "found first"
    )
    signed_in.connect(platform.origin, "acme", "checkout")
    for environment, expected in [
        ({"DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent"}, None),
        ({"LD_LIBRARY_PATH": str(library.parent)}, cause),
        ({"LD_LIBRARY_PATH": str(shadow.parent)}, lacks),
    ]:
        report = json.loads(signed_in.json("doctor", "credentials", env=environment).stdout)
        assert (report["data"]["failure_kind"], report["data"]["remediation"]) == (
            "unavailable",
            "check the user D-Bus session and Secret Service; after repairing them, restart this "
            "terminal or coding agent and run `corvane doctor credentials`",
        )
        text = signed_in("doctor", "credentials", env=environment).stdout.splitlines()
        assert [line for line in text if line.startswith("Cause: ")] == (
            [f"Cause: {expected}"] if expected else []
        )
        checks = signed_in.json("doctor", "status", "--deep", env=environment).data["checks"]
        detail = next(check["detail"] for check in checks if check["name"] == "credential_store")
        assert detail == "the OS credential store cannot be used (unavailable)" + (
            f": {expected}" if expected else ""
        )


def test_a_report_that_cannot_be_written_is_a_failure(corvane):
    with open("/dev/full", "w") as full:
        assert corvane.json("doctor", stdout=full).failure == (1, "doctor_output_invalid")


@pytest.mark.parametrize(
    "rules, mode, repairs, repaired_rules",
    [
        (None, 0o640, ["project_gitignore", "project_credential_permissions"], IGNORE_BLOCK),
        (f"{RULE}\n!*.json", 0o600, ["project_gitignore"], f"{RULE}\n!*.json\n{IGNORE_BLOCK}"),
        (
            f"{RULE}\r\n\n# a note\n",
            0o604,
            ["project_credential_permissions"],
            f"{RULE}\r\n\n# a note\n",
        ),
    ],
    ids=["both", "negated rule", "mode"],
)
def test_repair_restores_the_protections_with_consent(
    connected, rules, mode, repairs, repaired_rules
):
    connected.ignore_file.write_text(rules) if rules else connected.ignore_file.unlink()
    connected.credentials_file.chmod(mode)

    assert connected.json("doctor", "repair").failure == (2, "doctor_repair_confirmation_required")
    assert connected.json("doctor", "repair", "--dry-run", "--yes").data == {
        "repairs": repairs,
        "status": "dry_run",
    }
    assert connected.json("doctor", "repair", "--yes").data == {
        "repairs": repairs,
        "status": "repaired",
    }
    assert connected.ignore_file.read_bytes().decode() == repaired_rules
    assert connected.credentials_file.stat().st_mode & 0o777 == 0o600
    assert len(list(connected.ignore_file.parent.iterdir())) == 2
    assert (
        connected("doctor", "repair").text == "Local project credential protections are healthy.\n"
    )


def test_repair_refuses_a_linked_ignore_file(connected):
    connected.ignore_file.unlink()
    connected.ignore_file.symlink_to(connected.home / "victim")
    assert connected.json("doctor", "repair", "--yes").failure == (1, "doctor_repair_failed")
    assert not (connected.home / "victim").exists()
