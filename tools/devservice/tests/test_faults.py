import asyncio
import json
import time

import pytest
import websockets

from conftest import run
from test_feed import authed, connect, next_of

FORM_LOGIN = {"username": "viewer", "password": "pa ss+word", "role": "monitor", "remember": "off", "version": "1"}


def call(service, target, cookie):
    headers = {"Cookie": cookie}
    return {
        "update": lambda: service.request("POST", "/update", {"version": "1"}, headers),
        "login": lambda: service.request("POST", "/auth/login", FORM_LOGIN, headers),
        "token": lambda: service.request("GET", "/token/refresh", None, headers),
        "qrcode": lambda: service.request("GET", "/room/qrcode/toggle", None, headers),
    }[target]()


@pytest.mark.parametrize("target, status, answer", [
    ("update", 200, {"status": "error"}),
    ("login", 200, {"status": "fail"}),
    ("token", 200, {"status": "fail"}),
    ("qrcode", 403, {"status": "error"}),
])
def test_refused_answers(clean, target, status, answer):
    cookie = clean.login()
    clean.dev("/dev/behaviour", {"refuse": [target]})
    got, _, body = call(clean, target, cookie)
    parsed = json.loads(body)
    assert got == status and {k: parsed[k] for k in answer} == answer
    assert parsed.get("message") or parsed.get("data")
    others = [t for t in ("update", "login", "token", "qrcode") if t != target]
    for other in others:  # only the named target is refused
        other_status, _, other_body = call(clean, other, cookie)
        assert other_status == 200 and json.loads(other_body)["status"] == "success"


@pytest.mark.parametrize("target", ["update", "login", "token", "qrcode"])
def test_malformed_answers_do_not_parse(clean, target):
    cookie = clean.login()
    clean.dev("/dev/behaviour", {"malformed": True})
    status, headers, body = call(clean, target, cookie)
    assert status == 200 and headers["Content-Type"].startswith("application/json")
    with pytest.raises(ValueError):
        json.loads(body)


def test_slow_answers_wait_before_answering(clean):
    cookie = clean.login()
    clean.dev("/dev/behaviour", {"slow": ["token"], "slow_seconds": 0.4})
    started = time.monotonic()
    status, _, body = call(clean, "token", cookie)
    assert status == 200 and json.loads(body)["status"] == "success"
    assert time.monotonic() - started >= 0.4


@pytest.mark.parametrize("changes, error", [
    ({"refuse": ["nothing"]}, "unknown target"),
    ({"slow_seconds": -1}, "slow_seconds"),
    ({"silence": "yes"}, "silence"),
    ({"loud": True}, "unknown switch"),
    ([1], "JSON object"),
])
def test_bad_switches_are_refused_and_change_nothing(clean, changes, error):
    before = clean.json("GET", "/dev/behaviour")[1]
    status, answer = clean.json("POST", "/dev/behaviour", json.dumps(changes).encode(),
                                {"Content-Type": "application/json"})
    assert status == 400 and error in answer["message"]
    assert clean.json("GET", "/dev/behaviour")[1] == before


def test_feed_refused_and_malformed(clean):
    async def scenario():
        clean.dev("/dev/behaviour", {"refuse": ["feed"]})
        _, refused = await authed(clean)
        clean.dev("/dev/behaviour", {"refuse": False, "malformed": ["feed"]})
        cookie = clean.login()
        ws = await connect(clean, cookie)
        await ws.send(json.dumps({"type": "auth", "token": clean.token(cookie)}))
        text = await asyncio.wait_for(ws.recv(), 5)
        await ws.close()
        return refused, text

    refused, text = run(scenario())
    assert refused["status"] is False
    assert text.startswith('{"type": "auth", "status": true')
    with pytest.raises(ValueError):
        json.loads(text)


def test_dropped_feed_cuts_connections_until_switched_off(clean):
    async def scenario():
        ws, _ = await authed(clean)
        clean.dev("/dev/behaviour", {"drop_feed": True})
        with pytest.raises(websockets.ConnectionClosed) as first:
            await next_of(ws, "message")
        again = await connect(clean, clean.login())
        with pytest.raises(websockets.ConnectionClosed) as second:
            await asyncio.wait_for(again.recv(), 5)
        clean.dev("/dev/behaviour", {"drop_feed": False})
        ws, answer = await authed(clean)
        await ws.close()
        return first.value, second.value, answer

    first, second, answer = run(scenario())
    # No closing handshake: the connection simply ends (1006).
    assert first.rcvd is None and second.rcvd is None
    assert answer["status"] is True
    closes = [e for e in clean.log() if e["kind"] == "feed-close"]
    assert [e["how"] for e in closes[-3:]] == ["dropped", "dropped", "closed"]


def test_silence_stops_pings_comments_and_answers(clean):
    async def scenario():
        ws, _ = await authed(clean)
        clean.dev("/dev/behaviour", {"silence": True})
        sent = clean.dev("/dev/inject", {"text": "lost"})
        await ws.send(json.dumps({"type": "auth", "token": "whatever"}))
        with pytest.raises(asyncio.TimeoutError):
            await asyncio.wait_for(ws.recv(), 0.8)  # ping interval is 0.3 s
        clean.dev("/dev/behaviour", {"silence": False})
        ping = await next_of(ws, "ping")
        await ws.close()
        return sent, ping

    since = len(clean.log())
    sent, ping = run(scenario())
    assert ping == {"type": "ping"}
    comment = next(e for e in clean.log(since) if e["kind"] == "comment")
    assert comment["uuid"] == sent["uuids"][0] and comment["suppressed"] == "silence" and comment["conns"] == []


def test_cookie_auth_authenticates_on_the_cookie_alone_until_an_auth_is_refused(clean):
    async def scenario():
        clean.dev("/dev/behaviour", {"cookie_auth": True})
        ws = await connect(clean, clean.login())
        anonymous = await connect(clean, "")
        sent = clean.dev("/dev/inject", {"text": "no auth needed"})
        comment = await next_of(ws, "message")
        # A refused auth still counts: the connection is unauthenticated and closed.
        await ws.send(json.dumps({"type": "auth", "token": "whatever"}))
        refused = await next_of(ws, "auth")
        await anonymous.close()
        return sent, comment, refused

    sent, comment, refused = run(scenario())
    assert comment["uuid"] == sent["uuids"][0] and len(sent["conns"]) == 1
    assert refused["status"] is False
    opens = [e for e in clean.log() if e["kind"] == "feed-open"]
    assert [e["authenticated"] for e in opens[-2:]] == [True, False]
