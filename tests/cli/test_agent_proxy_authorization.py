"""Who may use the proxy, and how it gets, keeps and gives up the Gateway's token."""

import pytest
from proxy_support import FAILED, Proxy, proxy, ready
from stand_in import Response, drop_connection
from stand_in.oauth import EXCHANGE_GRANT, TOKEN, refusal

ACCESS_TOKEN_TYPE = "urn:ietf:params:oauth:token-type:access_token"
LOGIN = (
    b"Corvane Gateway authorization failed; run `corvane auth` for the selected organization and "
    b"restart the proxy"
)
DENIED = (
    b"Corvane Gateway access was denied; check the selected project's Gateway permissions and "
    b"restart the proxy"
)


def issued(**members):
    answer = {
        "access_token": "t",
        "issued_token_type": ACCESS_TOKEN_TYPE,
        "token_type": "bearer",
        "expires_in": 3600,
    }
    return Response(json=answer | members)


def exchanges(platform):
    return platform.oauth.grants(EXCHANGE_GRANT)


def test_the_local_token_is_required(proxy, platform):
    token = proxy.token
    platform.requests.clear()
    for headers in [
        {},
        {"Authorization": token},
        {"Authorization": f"Basic {token}"},
        {"Authorization": f"Bearer  {token}"},
        {"Authorization": f"Bearer {token[:-1]}"},
        {"x-api-key": token + "0"},
        {"x-api-key": ""},
    ]:
        assert proxy.ask(headers=headers) == (401, b"Unauthorized"), headers
    assert platform.requests == []

    for headers in [
        {"Authorization": f"bEARER {token}"},
        {"Authorization": "Bearer wrong", "X-Api-Key": token},
        {"Authorization": f"Bearer {token}", "x-api-key": "wrong"},
    ]:
        assert proxy.ask(headers=headers)[0] == 404, headers


# Headers in which a client may show a credential. Whichever of them the proxy takes the local
# token from, that one must not be forwarded.
CREDENTIAL_HEADERS = [
    "Authorization",
    "Proxy-Authorization",
    "X-Api-Key",
    "Api-Key",
    "X-Api-Token",
    "X-Auth-Token",
    "X-Access-Token",
    "Token",
    "Cookie",
]


def test_the_local_token_never_reaches_the_gateway(proxy, platform):
    token = proxy.token
    taken = []
    for name in CREDENTIAL_HEADERS:
        for value in (token, f"Bearer {token}"):
            platform.requests.clear()
            status, _ = proxy.ask(headers={name: value})
            if status != 401:
                taken.append(f"{name}: {value.replace(token, 'TOKEN')}")
            leaked = [
                f"{request.target} {header}"
                for request in platform.requests
                for header, text in request.headers.items()
                if token in text
            ]
            assert not leaked and all(token not in r.target for r in platform.requests), (
                f"the local token, taken from {name}, reached the Gateway in {leaked}: the screen "
                "has to read it only from the headers of `local_token_headers` "
                "(src/gateway/proxy_request.cpp), which forwarding strips"
            )
    assert {"Authorization: Bearer TOKEN", "X-Api-Key: TOKEN"} <= set(taken)


def test_a_hosted_project_uses_its_region_s_gateway(corvane, platform, keyring):
    origin, session = "https://eu.corvane.example", platform.oauth.new_session()
    keyring.save_session(origin, "acme", session)
    corvane.remember_profiles((origin, "acme"))
    corvane.connect(origin, "acme", "checkout")
    platform.route("GET", "/proxy/openai/models", lambda request: Response(body=request.origin))

    proxy = Proxy(corvane, "--port", "0")

    assert proxy.ask("/proxy/openai/models") == (200, b"https://gateway-eu.corvane.example")
    [form] = exchanges(platform)
    assert list(form.items()) == [
        ("grant_type", EXCHANGE_GRANT),
        ("subject_token", session["token_response"]["access_token"]),
        ("subject_token_type", ACCESS_TOKEN_TYPE),
        ("requested_token_type", ACCESS_TOKEN_TYPE),
        ("resource", "https://gateway-eu.corvane.example/proxy"),
        ("audience", f"{origin}/acme/checkout"),
        ("scope", "project:gateway_proxy"),
    ]


@pytest.mark.parametrize("expires_in, renewals", [(30, 3), (3600, 1), (2**62, 1)])
def test_a_token_serves_until_shortly_before_it_expires(proxy, platform, expires_in, renewals):
    platform.route("POST", TOKEN, issued(expires_in=expires_in))
    assert [proxy.ask()[0] for _ in range(3)] == [404] * 3
    assert len(exchanges(platform)) == renewals


def test_two_rejections_without_a_success_between_them_are_final(proxy, platform):
    platform.route(
        "GET", "/gateway/{status}", lambda _, status: Response(int(status), "from the Gateway")
    )
    for status in (401, 200, 401, 500, 401):
        assert proxy.ask(f"/{status}") == (status, b"from the Gateway")
    assert len(exchanges(platform)) == 3

    platform.requests.clear()
    status, body = proxy.ask("/200")
    assert status == 401 and body.startswith(
        FAILED + b"Gateway requests were repeatedly rejected; check"
    )
    assert platform.requests == []


@pytest.mark.parametrize(
    "answer, status, message",
    [
        (refusal("invalid_grant"), 401, LOGIN),
        (Response(401), 401, LOGIN),
        (refusal("invalid_scope", 401), 403, DENIED),
        (Response(403), 403, DENIED),
    ],
    ids=["grant", "401", "scope", "403"],
)
def test_a_refused_exchange_is_final(proxy, platform, answer, status, message):
    platform.route("POST", TOKEN, answer)
    assert [proxy.ask() for _ in range(2)] == [(status, FAILED + message)] * 2
    assert len(exchanges(platform)) == 1


def test_signing_out_ends_the_renewals(proxy, ready, platform):
    assert ready("--yes", "auth", "logout").status == 0
    assert proxy.ask() == (401, FAILED + LOGIN)


def test_any_other_failed_exchange_is_tried_again(proxy, platform):
    derive = "Could not derive a resource access token"
    unreachable = f"error sending request for url ({platform.origin}{TOKEN})"
    too_large = "HTTP response exceeded the 1048576-byte limit"
    for answer, detail in [
        (Response(503, "down"), f"{derive} (HTTP 503 Service Unavailable)"),
        (
            Response(400, json={"error": "odd", "error_description": "a\x1bb"}),
            derive + r" (odd: a\u{1b}b)",
        ),
        (drop_connection, f"Could not reach Corvane for token exchange: {unreachable}"),
        (
            Response(body=bytes(2**20 + 1)),
            f"Could not read the token exchange response: {too_large}",
        ),
        (Response(json={}), "Corvane returned an invalid token exchange response"),
        (issued(expires_in=0), "Corvane returned an unsupported token type"),
        (issued(access_token="a\r\nb"), "Corvane returned an invalid access token"),
    ]:
        platform.route("POST", TOKEN, answer)
        text = (
            f"could not renew Corvane Gateway authorization ({detail}); "
            "retry the request or restart the proxy"
        )
        assert proxy.ask() == (502, FAILED + text.encode())

    platform.route("POST", TOKEN, issued(expires_in=2**64 - 1))
    assert proxy.ask() == (502, FAILED + b"Gateway token lifetime exceeds the local clock range")
    platform.route("POST", TOKEN, issued())
    assert proxy.ask()[0] == 404
