import socket

import pytest
from collector_host import host  # noqa: F401
from stand_in import Response
from stand_in.fleet import ENROLLMENTS, INSTALLATION, POLICIES, policy

PROJECT = ["--project", "checkout"]
INSTALL = [*PROJECT, "--name", "web-1", "--yes"]
# A host name and an environment that would turn the text around them, and how people see them.
LABELS = ["--name", "web\u202e-1\u200b", "--environment", "prod\u200b"]
SHOWN_NAME, SHOWN_ENVIRONMENT = r"web\u{202e}-1\u{200b}", r"prod\u{200b}"
FOLLOW = "Follow its logs with: sudo journalctl -u marlwick-opamp-supervisor.service -f\n"


def requests_about(platform, resource):
    return [request for request in platform.requests if f"/fleet/{resource}/" in request.path]


def test_the_host_is_enrolled_as_the_dry_run_said(host, platform):
    hosts = platform.fleet.policies[0]
    url = platform.fleet.enrollment["opamp_url"]
    summary = {
        "environment": "production",
        "name": socket.gethostname(),
        "policy": {"id": hosts["id"], "name": "hosts", "revision": 3},
        "project": "acme/checkout",
    }

    plan = host.json(*PROJECT, "--dry-run", "--no-input").data
    *_, register, enroll = plan.pop("steps")
    assert plan == summary | {"dry_run": True, "package_manager": "apt-get"}
    assert register == summary | {"action": "register"}
    assert enroll["command"] == ["marlwick-opamp-enroll", "--endpoint", "<OpAMP URL from Corvane>"]
    assert (host.calls, platform.fleet.installations) == ([], {})

    run = host.json(*PROJECT, "--yes")
    [(key, installation)] = platform.fleet.installations.items()
    assert (installation["assignment_id"], installation["project_id"]) == (
        hosts["id"],
        platform.projects[0].id,
    )
    assert run.data == summary | {
        "connection": "connected",
        "credential_delivery": "issued",
        "endpoint": url,
        "installation": {"environment": "production", "id": key, "name": summary["name"]},
        "package_manager": "apt-get",
        "service": "marlwick-opamp-supervisor.service",
        "started": True,
        "status": "installed",
    }
    assert run.stderr == "".join(f"output of {program}\n" for program in host.programs)
    assert host.calls[-1]["words"] == ["marlwick-opamp-enroll", "--endpoint", url]
    assert host.calls[-1]["stdin"] == "fleet-credential\n"

    assert host.json(*PROJECT, "--yes").data["credential_delivery"] == "replaced"


def test_picking_a_policy_on_a_terminal_where_every_label_is_escaped(host, platform):
    platform.fleet.policies.append(policy("edge\x1b]0;", 7))
    platform.fleet.status |= {"configuration_name": "edge\x07", "configuration_version": 7}

    cancelled = host.on_terminal(*PROJECT).expect("revision 7").send("q")
    assert (cancelled.wait(), host.calls) == (9, [])

    terminal = host.on_terminal(*PROJECT, *LABELS)
    terminal.expect("Which Collector policy should this host run?").expect("revision 7").send(
        "\x1b[B\r"
    )
    name = r"edge\u{1b}]0;"
    register = (
        f"ask Corvane to enroll {SHOWN_NAME} in Collector policy {name} of acme/checkout "
        f"({SHOWN_ENVIRONMENT})\n"
    )
    terminal.expect(f"Collector policy: {name}\nThese steps install the collector with apt-get:\n")
    terminal.expect(f"  {register}")
    terminal.expect(
        f"Enroll {SHOWN_NAME} in {name} and install the collector service on this host? [y/N] "
    ).send("y\n")
    terminal.expect(f"→ {register}").expect(
        "Waiting up to 60s for the collector to connect to Corvane…\n"
    )
    terminal.expect(
        f"Installed the collector and enrolled {SHOWN_NAME} in {name} "
        f"(acme/checkout, {SHOWN_ENVIRONMENT}).\n"
        f"It is connected to Corvane and runs Collector policy edge\\u{{7}} revision 7.\n{FOLLOW}"
    )
    assert terminal.wait() == 0


@pytest.mark.parametrize("mode", [[], ["--unmanaged"]])
def test_without_consent_no_request_is_sent(host, platform, mode):
    for words, reason in [
        ([], "no terminal is available to confirm"),
        (["--no-input"], "--no-input forbids the"),
    ]:
        result = host.json(*PROJECT, *mode, *words)
        assert result.failure == (2, "collector_confirmation_required")
        assert result.error["message"].startswith(f"cannot install the collector because {reason}")
    assert platform.requests == []


def test_choosing_a_policy_across_pages(host, platform):
    first, second = policy("gateway"), policy("gateway")
    platform.fleet.policies = [policy(second["id"]), first, second, policy("hosts\n")]
    platform.fleet.page_size = 3

    def dry_run(*words):
        return host.json(*PROJECT, "--dry-run", *words)

    assert dry_run("--policy", second["id"]).data["policy"]["id"] == second["id"]
    queries = [request.query for request in requests_about(platform, "collector-policies")]
    assert queries == [{"limit": "500"}, {"cursor": "3", "limit": "500"}]
    assert dry_run("--policy", "hosts\n").data["policy"]["name"] == "hosts\n"

    names = f"one of: {second['id']}, gateway, gateway, hosts\\n"
    for words, code, ending in [
        (
            ["--policy", "gateway"],
            "collector_policy_ambiguous",
            f"these IDs: {first['id']}, {second['id']}",
        ),
        (["--policy", first["id"].upper()], "collector_policy_unknown", f"choose {names}"),
        (
            ["--no-input"],
            "collector_policy_required",
            f"forbids the policy picker; pass --policy with {names}",
        ),
        (
            [],
            "collector_policy_required",
            f"to pick a Collector policy; pass --policy with {names}",
        ),
    ]:
        result = dry_run(*words)
        assert result.failure == (2, code)
        assert result.error["message"].endswith(ending)


@pytest.mark.parametrize(
    "answer, failure, requests",
    [
        (Response(404), (5, "fleet_unavailable"), 1),
        (Response(403), (4, "api_permission_denied"), 1),
        (Response(json={"items": []}), (7, "api_response_invalid"), 1),
        (Response(json={"items": [], "next_cursor": None}), (1, "collector_policy_missing"), 1),
        (Response(json={"items": [], "next_cursor": "more"}), (7, "fleet_policies_unbounded"), 20),
    ],
)
def test_listing_failures(host, platform, answer, failure, requests):
    platform.route("GET", f"/api{POLICIES}", answer)
    assert host.json(*INSTALL).failure == failure
    assert (len(requests_about(platform, "collector-policies")), host.calls) == (requests, [])


@pytest.mark.parametrize(
    "members, code",
    [
        ({"opamp_url": "ws://opamp.example"}, "collector_opamp_url_invalid"),
        ({"opamp_url": "wss://opamp.example/\nexec: evil"}, "collector_opamp_url_invalid"),
        ({"opamp_url": "wss://opamp.example/\x1b[2J"}, "collector_opamp_url_invalid"),
        ({"token": "secret words"}, "collector_credential_invalid"),
    ],
)
def test_an_unfit_answer_never_reaches_the_tool(host, platform, members, code):
    platform.fleet.enrollment |= members
    result = host.json(*INSTALL)
    assert result.failure == (7, code)
    assert "marlwick-opamp-enroll" not in host.programs and "secret" not in result.stderr


def test_enrolment_follows_the_package_steps(host, corvane, platform):
    platform.route("POST", f"/api{ENROLLMENTS}", Response(404))
    assert host.json(*INSTALL).failure == (1, "api_request_failed")
    corvane.add_program("apt-get", "exit 1")
    assert host.json(*INSTALL).failure == (1, "collector_install_failed")
    assert len(requests_about(platform, "host-enrollments")) == 1


NOT_YET = (
    "It has not connected to Corvane yet. Check the service with: sudo systemctl status "
    "marlwick-opamp-supervisor.service\n"
    f"and find {SHOWN_NAME} on the Fleet page of acme/checkout in Corvane.\n"
)


@pytest.mark.parametrize(
    "words, status, polls, ending",
    [
        (["--wait", "0"], {"connected_count": 0, "healthy_count": 1}, 1, NOT_YET + FOLLOW),
        ([], {"configuration_version": None}, 1, "It is connected to Corvane.\n" + FOLLOW),
        (
            ["--no-start"],
            {},
            0,
            "Start it with: sudo systemctl enable --now marlwick-opamp-supervisor.service\n",
        ),
    ],
    ids=["waiting", "connected", "stopped"],
)
def test_the_report_tells_of_the_connection(host, platform, words, status, polls, ending):
    platform.fleet.status |= status
    text = host.install(*PROJECT, *LABELS, "--yes", *words).text
    assert text == (
        f"Installed the collector and enrolled {SHOWN_NAME} in hosts "
        f"(acme/checkout, {SHOWN_ENVIRONMENT}).\n{ending}"
    )
    assert len(requests_about(platform, "installations")) == polls


def test_labels_reach_the_platform_and_the_json_output_as_given(host, platform):
    name, environment = LABELS[1], LABELS[3]
    data = host.json(*PROJECT, *LABELS, "--yes").data
    assert (data["name"], data["environment"], data["installation"]["name"]) == (
        name,
        environment,
        name,
    )
    [installation] = platform.fleet.installations.values()
    assert (installation["name"], installation["environment"]) == (name, environment)


def test_polling_goes_on_until_a_check_fails_which_is_no_failure(host, platform):
    platform.fleet.status["connected_count"] = 0

    def expire_after_one_check(request, **_values):
        return Response(401) if len(requests_about(platform, "installations")) > 1 else None

    platform.route("GET", f"/api{INSTALLATION}", expire_after_one_check)
    result = host.json(*INSTALL)
    assert result.data["connection"] == "waiting"
    assert (
        "Could not check the collector's connection: API request failed: HTTP 401" in result.stderr
    )
