"""The REST API's projects, tokens and API keys."""

import secrets
import uuid
from dataclasses import dataclass, field

from . import known_secrets
from .server import Response

TIME = "2026-01-02T03:04:05Z"


@dataclass
class Project:
    name: str
    id: str = field(default_factory=lambda: str(uuid.uuid4()))
    description: str | None = None


def install(platform):
    platform.rest = RestApi(platform)


class RestApi:
    def __init__(self, platform):
        self.platform = platform
        self.tokens = []  # the secret of each token and key that was created
        self.write_tokens = []  # as they are listed
        self.api_keys = []
        self.route(
            "GET",
            "/v1/projects/",
            lambda _: [self.describe(project) for project in platform.projects],
        )
        self.route("POST", "/v1/projects/", self.create_project)
        self.route("POST", "/v1/projects/{project_id}/{kind}-tokens/", self.create_token)
        self.route(
            "GET",
            "/v1/projects/{project_id}/write-tokens/",
            lambda _, project_id: self.write_tokens,
        )
        self.route("GET", "/v1/api-keys/", lambda _: self.api_keys)
        self.route("POST", "/v1/api-keys/", self.create_api_key)

    def route(self, method, path, answer):
        """A route under /api that needs a credential. `answer` gives a Response or a JSON value."""

        def guarded(request, **values):
            if not self.platform.is_authorized(request):
                return Response(401, json={"detail": "Invalid credential"})
            result = answer(request, **values)
            return result if isinstance(result, Response) else Response(json=result)

        self.platform.route(method, f"/api{path}", guarded)

    def describe(self, project):
        names = {"organization_name": self.platform.organization, "project_name": project.name}
        fixed = {"created_at": TIME, "updated_at": TIME, "visibility": "private"}
        return names | fixed | {"id": project.id, "description": project.description}

    def create_project(self, request):
        if any(project.name == request.json["project_name"] for project in self.platform.projects):
            return Response(409, json={"detail": "A project of this name exists"})
        self.platform.projects.append(Project(request.json["project_name"]))
        return self.describe(self.platform.projects[-1])

    def create_token(self, _request, project_id, kind):
        record = self._new_record(project_id)
        token = self._new_secret(
            kind, known_secrets.WRITE_TOKEN if kind == "write" else known_secrets.READ_TOKEN
        )
        if kind == "write":
            unset = dict.fromkeys(
                ["created_by_name", "frontend_application_id", "frontend_application_name"]
            )
            listed = {
                "active": True,
                "frontend_application_deleted": False,
                "token_prefix": token[:14],
            }
            self.write_tokens.append(
                record | unset | listed | {"project_name": self._name_of(project_id)}
            )
        return record | {"token": token}

    def create_api_key(self, request):
        unset = dict.fromkeys(
            ["created_by", "created_by_name", "last_used_at", "updated_at", "updated_by", "user_id"]
        )
        key = self._new_record(request.json["project_id"]) | unset | request.json
        key |= {"active": True, "all_projects": False, "organization_id": str(uuid.uuid4())}
        self.api_keys.append(key | {"project_name": self._name_of(key["project_id"])})
        gateway = "project:gateway_proxy" in key.get("scopes", ())
        kind = known_secrets.GATEWAY_KEY if gateway else known_secrets.API_KEY
        return {"api_key": self.api_keys[-1], "token": self._new_secret("key", kind)}

    def _name_of(self, project_id):
        return next(project.name for project in self.platform.projects if project.id == project_id)

    def _new_record(self, project_id):
        return {
            "id": str(uuid.uuid4()),
            "project_id": project_id,
            "created_at": TIME,
            "description": None,
            "expires_at": None,
        }

    def _new_secret(self, prefix, kind):
        self.tokens.append(f"{prefix}-{secrets.token_hex(16)}")
        known_secrets.register(self.tokens[-1], kind)
        self.platform.credentials.add(self.tokens[-1])
        return self.tokens[-1]
