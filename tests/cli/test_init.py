import json
import os
import subprocess

import pytest
from harness import IGNORE_BLOCK, LEGACY_IGNORE_BLOCK
from stand_in import Response, drop_connection
from stand_in.rest import Project

PROJECTS = "/api/v1/projects/"
WRITE_TOKENS = PROJECTS + "{project}/write-tokens/"
USE, NEW = ("init", "use", "--name", "checkout"), ("init", "new", "--name", "web")


def creations(platform):
    return [
        request
        for request in platform.requests
        if request.method == "POST" and request.path.startswith(PROJECTS)
    ]


def connected_project(corvane):
    return json.loads(corvane.credentials_file.read_text())["project_name"]


def test_use_writes_the_project_files_and_shows_no_token(headless, platform):
    platform.amend("POST", WRITE_TOKENS, token="new-token")
    result = headless(*USE, umask=0)
    url = f"{platform.origin}/acme/checkout"
    credentials = dict(
        token="new-token", project_name="checkout", project_url=url, corvane_api_url=platform.origin
    )

    assert result.text == "" and result.stderr.splitlines() == [
        "Project acme/checkout configured successfully!",
        "Credentials written to .corvane/corvane_credentials.json",
        f"View your project at {url}",
        "Verify local readiness with `corvane doctor status`.",
    ]
    assert headless.credentials_file.read_text() == json.dumps(credentials, indent=2) + "\n"
    assert headless.credentials_file.stat().st_mode & 0o777 == 0o600
    assert sorted(os.listdir(headless.ignore_file.parent)) == [
        ".gitignore",
        "corvane_credentials.json",
    ]
    assert [(request.path, request.body) for request in creations(platform)] == [
        (WRITE_TOKENS.format(project=platform.projects[0].id), b"{}")
    ]
    assert headless.json(*USE).data == {
        "credentials_path": ".corvane/corvane_credentials.json",
        "organization": "acme",
        "project": "checkout",
        "project_url": url,
    }


def test_new_with_a_sign_in_and_options_on_either_side(signed_in, platform):
    words = "--no-input --org acme init --permission send new --name web --data-dir deep/er".split()
    assert signed_in.json(*words).data == {
        "credentials_path": "deep/er/corvane_credentials.json",
        "organization": "acme",
        "project": "web",
        "project_url": f"{platform.origin}/acme/web",
    }
    assert creations(platform)[0].body == b'{"project_name":"web"}'
    assert signed_in.json("project", "current", "--data-dir", "deep/er").data["project"] == "web"


@pytest.mark.parametrize(
    "before, kept",
    [("*.log", "*.log\n"), ("*.log\n" + IGNORE_BLOCK, "*.log\n"), (LEGACY_IGNORE_BLOCK, "")],
    ids=["own rules", "already there", "legacy"],
)
def test_ignore_rules_are_merged(connected, before, kept):
    connected.ignore_file.write_text(before)
    assert connected(*USE).status == 0
    assert connected.ignore_file.read_text() == kept + IGNORE_BLOCK


@pytest.mark.parametrize(
    "words, code",
    [
        ("--permission gateway --permission query", "init_query_permission_unsupported"),
        ("--permission send --permission variables", "init_permission_unsupported"),
        ("--permission send use --permission send", "init_permission_multiple"),
        ("--no-input", "init_mode_required"),
        ("--no-input use", "init_permission_required"),
        ("--no-input use --permission send", "init_project_required"),
        ("new --name a--b", "initialization_failed"),
    ],
)
def test_arguments_are_checked_before_anything_else(headless, platform, words, code):
    assert headless.json("--org", "acme", "init", *words.split()).failure == (2, code)
    assert platform.requests == [] and os.listdir(headless.directory) == []


@pytest.mark.parametrize(
    "path, plant, message",
    [
        ("data", os.symlink, "refusing to use symlinked project data directory"),
        ("data/.gitignore", os.symlink, "refusing to use symlinked project ignore file"),
        (
            "data/corvane_credentials.json",
            os.symlink,
            "refusing to use symlinked project credential file",
        ),
        (
            "data/corvane_credentials.json",
            lambda _, path: path.mkdir(),
            "refusing to replace project credential",
        ),
    ],
)
def test_an_unfit_directory_is_found_before_anything_is_created(
    headless, platform, path, plant, message
):
    (headless.directory / path).parent.mkdir(exist_ok=True)
    plant(headless.home, headless.directory / path)
    result = headless.json(*NEW, "--data-dir", "data/")
    assert result.failure == (1, "initialization_failed") and message in result.error["message"]
    assert platform.requests == [] and os.listdir(headless.home) == []


@pytest.mark.parametrize(
    "names, message",
    [
        ([], "no projects found"),
        (["api", "web"], 'no project named "checkout" found; available projects: api, web'),
        (["checkout", "checkout"], "multiple projects named"),
        (["checkout", "../other"], 'invalid project name "../other"'),
    ],
)
def test_an_unclear_choice_creates_no_token(headless, platform, names, message):
    platform.projects = [Project(name) for name in names]
    assert message in headless.json(*USE).error["message"]
    assert creations(platform) == []


def test_a_key_of_another_organization_is_refused(headless, platform):
    assert headless.json("--org", "other", *NEW).failure == (3, "api_key_organization_mismatch")
    assert creations(platform) == []


@pytest.mark.parametrize(
    "words, route, answer, failure, message",
    [
        (
            NEW,
            PROJECTS,
            drop_connection,
            (6, "api_transport_failed"),
            'creation of project "web" may have succeeded',
        ),
        (NEW, PROJECTS, Response(409), (1, "api_request_failed"), "API request failed"),
        (
            NEW,
            PROJECTS,
            {"project_name": "other"},
            (8, "api_project_binding_mismatch"),
            "project creation succeeded",
        ),
        (
            NEW,
            PROJECTS,
            {"organization_name": "A/B"},
            (8, "project_created_response_invalid"),
            "project creation",
        ),
        (
            NEW,
            WRITE_TOKENS,
            Response(403),
            (8, "project_created_token_failed"),
            "project acme/web was created",
        ),
        (
            USE,
            WRITE_TOKENS,
            Response(503),
            (7, "api_server_failed"),
            "SDK write-token creation for acme/checkout may",
        ),
    ],
)
def test_a_failed_creation_says_what_may_be_left(
    connected, platform, words, route, answer, failure, message
):
    if isinstance(answer, dict):
        platform.amend("POST", route, **answer)
    else:
        platform.route("POST", route, answer)
    before = connected.credentials_file.read_text()
    result = connected.json(*words)
    assert result.failure == failure and result.error["message"].startswith(message)
    assert connected.credentials_file.read_text() == before
    paths = [request.path for request in creations(platform)]
    assert len(paths) == len(set(paths))


def test_a_token_that_cannot_be_saved_is_reported(headless, platform):
    platform.route(
        "POST", WRITE_TOKENS, lambda _request, project: headless.credentials_file.mkdir()
    )
    assert (
        headless.json(*USE)
        .error["message"]
        .startswith("Corvane may have created a token for acme/checkout but")
    )


def test_the_questions_lead_to_an_existing_project_or_back_to_a_new_one(headless):
    terminal = headless.on_terminal("init").expect("› Use an existing project").send("\r")
    assert terminal.expect("› checkout").send("j\r").wait() == 0
    assert connected_project(headless) == "search"

    # The questions are on the terminal, and the result on standard output.
    terminal = headless.on_terminal("--output", "json", "init", stdout=subprocess.PIPE)
    terminal.expect("› Use an existing project").send("\r").expect("› checkout").send("\r")
    assert terminal.wait() == 0 and json.loads(terminal.stdout)["data"]["project"] == "checkout"

    terminal = headless.on_terminal("init").expect("› Use an existing project").send("\r")
    terminal.expect("› checkout").send("jjj\r").expect("› Use an existing project").send("j\r")
    terminal.expect("Project name: ").send("No!\n").expect("invalid project name")
    assert terminal.expect("Project name: ").send("  web \n").wait() == 0
    assert connected_project(headless) == "web"


@pytest.mark.parametrize("words", [[], ["new"], ["use"]])
def test_a_pipe_is_asked_nothing(headless, platform, words):
    assert (
        headless.json("init", *words, input="web\n").error["message"].startswith("not a terminal: ")
    )
    assert creations(platform) == []
