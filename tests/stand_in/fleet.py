"""Fleet: Collector policies, host enrolment and the status of installations."""

import uuid

from . import known_secrets
from .rest import TIME

POLICIES = "/v1/projects/{project}/fleet/collector-policies/"
ENROLLMENTS = "/v1/projects/{project}/fleet/host-enrollments/"
INSTALLATION = "/v1/projects/{project}/fleet/installations/{installation}/"

PROFILE_ID = str(uuid.uuid4())
COUNTS = "applied connected degraded disconnected failed healthy instance pending".split()


def policy(name, revision=1):
    return {"created_at": TIME, "id": str(uuid.uuid4()), "name": name, "revision": revision}


class Fleet:
    """`enrollment` and `status` hold the members of those answers that a test may want to
    change."""

    def __init__(self):
        self.policies = [policy("hosts", 3)]
        self.page_size = 500
        self.enrollment = {
            "opamp_url": "wss://opamp.corvane.example/v1/opamp",
            "token": "fleet-credential",
        }
        self.status = {
            "connected_count": 1,
            "configuration_name": "hosts",
            "configuration_version": 3,
        }
        self.installations = {}

    def list_policies(self, request, project):
        start = int(request.query.get("cursor", 0))
        end = start + self.page_size
        return {
            "items": self.policies[start:end],
            "next_cursor": str(end) if end < len(self.policies) else None,
        }

    def enroll(self, request, project):
        host = request.json
        known_secrets.register(self.enrollment["token"], known_secrets.COLLECTOR_CREDENTIAL)
        key = host.pop("registration_key")
        delivery = "replaced" if key in self.installations else "issued"
        common = {
            "created_at": TIME,
            "id": key,
            "profile_id": PROFILE_ID,
            "project_id": project,
        } | host
        self.installations[key] = common | {
            "kind": "collector",
            "mode": "managed",
            "placement": "host",
        }
        credential = common | {"kind": "runtime", "installation_id": key, "token_hint": "tial"}
        credential |= {"expires_at": TIME, "revoked_at": None}
        answer = {
            "credential": credential,
            "credential_delivery": delivery,
            "installation": self.installations[key],
        }
        return answer | self.enrollment

    def read_status(self, request, project, installation):
        unknown = dict.fromkeys(["configuration_id", "last_seen_at", "runtime"])
        return (
            self.installations[installation]
            | unknown
            | {f"{name}_count": 0 for name in COUNTS}
            | self.status
        )


def install(platform):
    platform.fleet = fleet = Fleet()
    platform.rest.route("GET", POLICIES, fleet.list_policies)
    platform.rest.route("POST", ENROLLMENTS, fleet.enroll)
    platform.rest.route("GET", INSTALLATION, fleet.read_status)
