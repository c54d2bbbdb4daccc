import pytest

pytest.register_assert_rewrite("harness")

import harness
from harness import Corvane
from stand_in import Platform, known_secrets
from stand_in.keyring import Keyring
from stand_in.tether import require_tethers

require_tethers()


@pytest.fixture(autouse=True)
def secrets_of_the_test():
    """Each test knows only the secrets that it gave or that its platform issued."""
    known_secrets.forget()


@pytest.fixture
def corvane(tmp_path):
    """The executable, on a machine where nothing is set up."""
    runner = Corvane(tmp_path)
    yield runner
    runner.stop_all()


@pytest.fixture
def platform(corvane):
    """A running platform. It also answers for the hosted origins."""
    with Platform() as platform:
        corvane.env |= platform.hosted_environment()
        yield platform


@pytest.fixture
def headless(corvane, platform):
    """The executable, pointed at the platform with an API key."""
    corvane.env |= {"CORVANE_BASE_URL": platform.origin, "CORVANE_API_KEY": platform.api_key}
    return corvane


@pytest.fixture
def connected(headless, platform):
    """The same, in a directory that is connected to the platform's first project."""
    headless.connect(platform.origin, platform.organization, platform.projects[0].name)
    return headless


@pytest.fixture
def keyring(corvane):
    """An empty, unlocked credential store."""
    with Keyring() as keyring:
        corvane.env |= keyring.variables
        yield keyring


@pytest.fixture
def signed_in(corvane, platform, keyring):
    """The executable, with a saved sign-in to the platform's organization."""
    keyring.save_session(platform.origin, platform.organization, platform.oauth.new_session())
    corvane.remember_profiles((platform.origin, platform.organization))
    return corvane


def pytest_sessionfinish(session):
    """Hands what this process saw to the one that reports on the whole run (tests/conftest.py)."""
    seen = {
        "commands": sorted(set(harness.runnable()) - set(harness.NOT_ENVELOPES)),
        "succeeded": sorted(harness.SUCCEEDED_IN_JSON),
    }
    if hasattr(session.config, "workeroutput"):
        session.config.workeroutput["json_results"] = seen
    else:
        session.config.json_results.append(seen)
