import pytest
from stand_in import Response, drop_connection
from stand_in.releases import LATEST


def test_the_flag_works_offline(corvane):
    assert corvane("--version").text == "corvane 0.1.14\n"


@pytest.mark.parametrize(
    "tag, prerelease, offered",
    [
        ("v0.1.100", False, True),
        ("0.1.14", False, False),
        ("v0.1.9", False, False),
        ("v0.2.0", True, False),
        ("v0.2.0-rc.1", False, False),
    ],
)
def test_only_a_newer_stable_release_is_offered(corvane, platform, tag, prerelease, offered):
    platform.route("GET", LATEST, Response(json={"tag_name": tag, "prerelease": prerelease}))
    assert corvane("version", "--json", env={"CORVANE_CLI_DISTRIBUTION": "npm"}).data == {
        "distribution": "npm",
        "latest_version": tag.removeprefix("v"),
        "sdk_version": None,
        "update_available": offered,
        "version": "0.1.14",
    }
    assert platform.requests[0].headers["User-Agent"] == "corvane-cli/0.1.14"


@pytest.mark.parametrize(
    "answer, status",
    [
        (drop_connection, 6),
        (Response(503), 7),
        (Response(json={"tag_name": "latest"}), 7),
        (Response(chunks=iter(lambda: " " * 4096, None)), 7),
    ],
)
def test_a_failed_check_still_names_the_installed_version(corvane, platform, answer, status):
    platform.route("GET", LATEST, answer)
    result = corvane.json("version")
    assert result.failure == (status, "version_check_failed")
    assert "0.1.14" in result.error["message"]
