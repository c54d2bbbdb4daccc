"""The authorization server. It verifies PKCE, and refuses a code that was used before, and a
refresh token that a refresh has rotated away."""

import base64
import secrets
import time
from hashlib import sha256
from urllib.parse import urlencode

from . import known_secrets
from .server import Response

TOKEN = "/api/oauth/token"
METADATA = "/.well-known/oauth-authorization-server"
DEVICE_GRANT = "urn:ietf:params:oauth:grant-type:device_code"
EXCHANGE_GRANT = "urn:ietf:params:oauth:grant-type:token-exchange"


def refusal(error, status=400):
    return Response(status, json={"error": error})


def challenge_of(verifier):
    return base64.urlsafe_b64encode(sha256(verifier.encode()).digest()).decode().rstrip("=")


def install(platform):
    platform.oauth = AuthorizationServer(platform)


class AuthorizationServer:
    def __init__(self, platform):
        self.platform = platform
        self.metadata = {}  # added to the published members; "{origin}" in a text is filled in
        self.issued = []  # every secret, for tests that look for leaks
        self._pending = {}  # authorization parameters by request URI, claim token or code
        self._refresh_tokens = set()
        self.access_lifetime = 3600  # the `expires_in` of a platform access token
        self.exchanged_lifetime = 3600  # and of a token exchanged for one
        # A refresh answers with a new refresh token and spends the one sent, or else with none,
        # and the one sent stays good.
        self.rotates = True
        platform.route("GET", "/.well-known/oauth-protected-resource", self.describe_resource)
        platform.route("GET", METADATA, self.describe_server)
        platform.route(
            "POST", "/api/oauth/register", Response(201, json={"client_id": "registered-client"})
        )
        platform.route("POST", "/api/oauth/par", self.push)
        platform.route("GET", "/api/oauth/authorize", self.authorize)
        platform.route("POST", "/api/oauth/device", self.start_device)
        platform.route("POST", TOKEN, self.grant)
        platform.route("POST", "/api/signup/intents", self.start_signup)
        platform.route("GET", "/auth/cli-authorized", Response(body="Signed in."))

    def offer_device_flow(self):
        self.metadata["device_authorization_endpoint"] = "{origin}/api/oauth/device"

    def new_session(self, age=0):
        """Credentials as a sign-in `age` seconds ago would have saved them."""
        received = int(time.time()) - age
        return {
            "client_id": "registered-client",
            "token_response": self._tokens(),
            "token_received_at": received,
        }

    def grants(self, grant_type):
        forms = [request.form for request in self.platform.requests_to("POST", TOKEN)]
        return [form for form in forms if form["grant_type"] == grant_type]

    def describe_resource(self, request):
        origin = request.origin
        return Response(
            json={
                "resource": origin,
                "authorization_servers": [origin],
                "scopes_supported": ["read"],
            }
        )

    def describe_server(self, request):
        members = {
            "issuer": "{origin}",
            "authorization_endpoint": "{origin}/api/oauth/authorize",
            "token_endpoint": "{origin}" + TOKEN,
            "registration_endpoint": "{origin}/api/oauth/register",
            "pushed_authorization_request_endpoint": "{origin}/api/oauth/par",
            "code_challenge_methods_supported": ["S256"],
            "scopes_supported": ["read", "offline_access"],
        } | self.metadata
        filled = {
            name: value.format(origin=request.origin)
            for name, value in members.items()
            if type(value) is str
        }
        return Response(json=members | filled)

    def push(self, request):
        uri = self._remember(request.form, "urn:ietf:params:oauth:request_uri:")
        return Response(201, json={"request_uri": uri, "expires_in": 60})

    def authorize(self, request):
        """The user consents at once."""
        parameters = self._pending.pop(request.query.get("request_uri"), request.query)
        answer = {
            "code": self._remember(parameters),
            "state": parameters["state"],
            "iss": request.origin,
        }
        return Response(
            302, headers={"Location": f"{parameters['redirect_uri']}?{urlencode(answer)}"}
        )

    def start_device(self, request):
        device = {
            "device_code": self._remember(request.form),
            "user_code": "WDJB-MJHT",
            "expires_in": 600,
        }
        return Response(
            json=device | {"verification_uri": f"{request.origin}/device", "interval": 1}
        )

    def start_signup(self, request):
        self.platform.organization = request.json["organization_name"]
        claim = secrets.token_urlsafe(32)
        known_secrets.register(claim, known_secrets.CLAIM_TOKEN)
        link = f"{request.origin}/api/signup/claim#token={claim}"
        self.platform.route(
            "GET",
            "/api/signup/claim",
            Response(302, headers={"Location": request.json["authorization_url"]}),
        )
        return Response(201, json={"claim_url": link, "expires_in": 300})

    def grant(self, request):
        form = request.form
        if form["grant_type"] == EXCHANGE_GRANT:
            valid = form["subject_token"] in self.platform.credentials
            answer = self._access_token("exchanged-") | {
                "issued_token_type": form["requested_token_type"]
            }
        elif form["grant_type"] == "refresh_token":
            valid = form["refresh_token"] in self._refresh_tokens
            if self.rotates:
                self._refresh_tokens.discard(form["refresh_token"])
                answer = self._tokens()
            else:
                answer = self._access_token("access-")
        else:
            known_secrets.register(form.get("code_verifier"), known_secrets.PKCE_VERIFIER)
            parameters = self._pending.pop(form.get("code") or form.get("device_code"), {})
            valid = parameters.get("code_challenge") == challenge_of(form["code_verifier"])
            valid &= all(
                parameters.get(name) == form.get(name)
                for name in ("client_id", "redirect_uri", "resource")
            )
            answer = self._tokens()
        return Response(json=answer) if valid else refusal("invalid_grant")

    def _remember(self, parameters, prefix=""):
        reference = prefix + secrets.token_urlsafe(32)
        self._pending[reference] = parameters
        if not prefix:  # an authorization code or a device code, each a bearer's
            known_secrets.register(reference, known_secrets.OAUTH_CODE)
        return reference

    def _access_token(self, prefix):
        token = prefix + secrets.token_hex(12)
        exchanged = prefix == "exchanged-"
        kind = known_secrets.EXCHANGED_TOKEN if exchanged else known_secrets.ACCESS_TOKEN
        known_secrets.register(token, kind)
        self.issued.append(token)
        self.platform.credentials.add(token)
        lifetime = self.exchanged_lifetime if exchanged else self.access_lifetime
        return {"access_token": token, "token_type": "Bearer", "expires_in": lifetime}

    def _tokens(self):
        refresh_token = "refresh-" + secrets.token_hex(12)
        known_secrets.register(refresh_token, known_secrets.REFRESH_TOKEN)
        self.issued.append(refresh_token)
        self._refresh_tokens.add(refresh_token)
        return self._access_token("access-") | {"refresh_token": refresh_token}
