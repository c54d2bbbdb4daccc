"""`project current` and `project open`, and the resolution that other commands share with them."""

import pytest
from harness import PROJECT_TOKEN, wait_until, write
from stand_in.rest import Project


def test_current_shows_the_project_but_not_its_token(connected, platform):
    assert connected.json("project", "current").data == {
        "credentials_path": ".corvane/corvane_credentials.json",
        "organization": "acme",
        "project": "checkout",
        "project_id": platform.projects[0].id,
        "project_url": f"{platform.origin}/acme/checkout",
    }
    text = connected("project", "current").text
    assert platform.projects[0].id in text and PROJECT_TOKEN not in text


def test_open_hands_the_url_to_the_browser(connected, platform):
    url = f"{platform.origin}/acme/checkout"
    assert url in connected.json("project", "open").error["message"]
    opened = connected.add_browser()
    assert connected("project", "open").text == url + "\n"
    assert opened() == url
    assert connected.json("project", "open").data == {"opened": True, "project_url": url}


def test_the_browser_inherits_no_credential(connected):
    record = connected.bin / "environment"
    connected.add_program(
        "xdg-open", f"/usr/bin/env > {record}.part && /bin/mv {record}.part {record}"
    )
    given = {"CORVANE_TOKEN": "write-token-of-the-shell", "CORVANE_MCP_TOKEN": "mcp-credential"}
    connected("project", "open", env=given).text
    wait_until(record.exists)
    names = {line.partition("=")[0] for line in record.read_text().splitlines()}
    assert not {"CORVANE_API_KEY", *given} & names


@pytest.mark.parametrize("search_path", [":{bin}", ".:{bin}", "work:{bin}"])
def test_a_program_is_never_found_relative_to_the_current_directory(connected, search_path):
    opened = connected.add_browser()
    for directory in [connected.directory, connected.directory / "work"]:
        planted = directory / "xdg-open"
        write(planted, f"#!/bin/sh\n/usr/bin/touch {connected.directory}/ran\n")
        planted.chmod(0o755)
    connected("project", "open", env={"PATH": search_path.format(bin=connected.bin)}).text
    assert opened().startswith("http") and not (connected.directory / "ran").exists()


@pytest.mark.parametrize(
    "url, message",
    [
        ("https://other.example/acme/checkout", "does not match Corvane API origin"),
        ("{}/acme/checkout/", "must end with exactly /organization/project"),
        ("{}/acme/checkout?", "must not contain a query or fragment"),
        ("{}/Acme/search", 'project URL name "search" does not match'),
        ("{}/Acme/checkout", 'invalid organization name "Acme"'),
    ],
)
def test_an_inconsistent_file_is_refused_offline(connected, platform, url, message):
    connected.connect(platform.origin, "acme", "checkout", project_url=url.format(platform.origin))
    result = connected.json("project", "current")
    assert result.failure == (2, "current_project_invalid") and message in result.error["message"]
    assert platform.requests == []


def test_the_file_cannot_draw_the_credential_to_its_own_server(headless, platform):
    assert "run `corvane init` first" in headless.json("project", "current").error["message"]
    headless.connect("https://eu.corvane.example", "acme", "checkout")
    assert headless.json("project", "current").failure == (2, "current_project_target_mismatch")
    assert platform.requests == []


def test_the_platform_has_to_confirm_the_project(connected, platform):
    def failure(*words, **options):
        return connected.json("project", "current", *words, **options).failure

    assert failure(env={"CORVANE_BASE_URL": None}) == (3, "api_credentials_failed")
    assert failure("--org", "other") == (3, "api_key_organization_mismatch")
    platform.projects.append(Project("checkout"))
    assert failure() == (7, "current_project_ambiguous")
    platform.projects.clear()
    assert failure() == (1, "current_project_not_found")
