import json

import pytest
from test_auth_login import sign_in, visit


@pytest.mark.parametrize("project, creations", [("checkout", 0), ("web", 1)])
def test_signup_connects_the_directory_with_the_new_sign_in(
    corvane, platform, keyring, project, creations
):
    corvane.env["CORVANE_API_KEY"] = "of-another-organization"
    result = sign_in(corvane, platform, "--org", "new-org", "--project", project, command="signup")
    assert result.data["project_url"] == f"{platform.origin}/new-org/{project}"
    assert json.loads(corvane.credentials_file.read_text())["token"] == platform.rest.tokens[-1]
    assert len(platform.requests_to("POST", "/api/v1/projects/")) == creations


def test_on_a_terminal_the_claim_link_goes_to_the_browser_alone(corvane, platform, keyring):
    opened = corvane.add_browser()
    words = ["--base-url", platform.origin, "signup", "--org", "new-org", "--project", "web"]
    terminal = corvane.on_terminal(*words)
    terminal.expect("in your browser...").send("\n").expect("Waiting for you")
    assert "/api/signup/claim#token=" in opened() and "claim" not in terminal.text
    assert visit(opened()) == (200, f"{platform.origin}/auth/cli-authorized")
    assert terminal.wait() == 0


@pytest.mark.parametrize("words", ["--org acme", "--project web", "--org acme --project Web"])
def test_signup_needs_two_valid_names(headless, platform, words):
    assert headless.json("signup", *words.split()).failure == (2, "invalid_arguments")
    assert platform.requests == []
