import asyncio
import json
import socket

import pytest
import websockets

from conftest import run, wait_for


async def connect(service, cookie=None):
    headers = {"Cookie": cookie} if cookie else {}
    return await websockets.connect(service.feed_url, extra_headers=headers, ping_interval=None)


async def next_of(ws, kind, timeout=5):
    """The next message of the given type; pings and others on the way are skipped."""
    async def wait():
        while True:
            message = json.loads(await ws.recv())
            if message["type"] == kind:
                return message
    return await asyncio.wait_for(wait(), timeout)


async def authed(service, username="viewer", password="pa ss+word"):
    cookie = service.login(username, password)
    ws = await connect(service, cookie)
    await ws.send(json.dumps({"type": "auth", "token": service.token(cookie)}, separators=(",", ":")))
    return ws, await next_of(ws, "auth")


def test_comment_reaches_the_feed_and_its_ack_is_recorded(clean):
    async def scenario():
        ws, answer = await authed(clean)
        assert answer == {"type": "auth", "status": True, "group": "audience"}
        sent = clean.dev("/dev/inject", {"text": "你好", "color": "#ff8800", "size": 32, "emoticons": [3, 15]})
        message = await next_of(ws, "message")
        assert message["uuid"] == sent["uuids"][0]
        assert message["data"] == {"message": {"type": "comment", "content": "你好", "color": "#ff8800", "size": 32,
                                               "emoticons": [3, 15]}, "user": {"name": "开发者"}}
        await ws.send(json.dumps({"type": "display", "uuid": message["uuid"], "shown": True}, separators=(",", ":")))
        await ws.close()
        return message["uuid"]

    since = len(clean.log())
    uuid = run(scenario())
    acks = wait_for(lambda: [e for e in clean.log(since) if e["kind"] == "ack"])
    assert acks[0]["uuid"] == uuid and acks[0]["shown"] is True and acks[0]["account"] == "viewer"
    handshake = next(e for e in clean.log(since) if e["kind"] == "request" and e["host"] == "feed")
    assert handshake["status"] == 101 and handshake["account"] == "viewer"


def test_ping_is_sent_and_pong_recorded(clean):
    async def scenario():
        ws, _ = await authed(clean)
        assert await next_of(ws, "ping") == {"type": "ping"}
        await ws.send('{"type": "pong"}')
        await ws.close()

    since = len(clean.log())
    run(scenario())
    pong = wait_for(lambda: [e for e in clean.log(since) if e.get("type") == "pong"])[0]
    assert pong["exact"] is True


@pytest.mark.parametrize("account, group", [("boss", "manager"), ("观众", ["audience", "vip"])])
def test_auth_answers_the_account_group(clean, account, group):
    password = {"boss": "boss-pass", "观众": "secret"}[account]

    async def scenario():
        ws, answer = await authed(clean, account, password)
        await ws.close()
        return answer

    assert run(scenario()) == {"type": "auth", "status": True, "group": group}


@pytest.mark.parametrize("case", ["no cookie", "forged cookie", "unknown token", "token of another account", "no token"])
def test_bad_authentication_is_refused(clean, case):
    async def scenario():
        viewer = clean.login()
        boss = clean.login("boss", "boss-pass")
        cookie, token = {
            "no cookie": (None, clean.token(viewer)),
            "forged cookie": ("qo_session=forged", clean.token(viewer)),
            "unknown token": (viewer, "made-up"),
            "token of another account": (viewer, clean.token(boss)),
            "no token": (viewer, None),
        }[case]
        ws = await connect(clean, cookie)
        await ws.send(json.dumps({"type": "auth", "token": token} if token else {"type": "auth"}))
        answer = await next_of(ws, "auth")
        with pytest.raises(websockets.ConnectionClosed) as closed:
            await asyncio.wait_for(ws.recv(), 5)
        return answer, closed.value.rcvd.code

    answer, code = run(scenario())
    assert answer["status"] is False and answer["message"]
    assert code == 1008


@pytest.mark.parametrize("frame, code", [
    ("not json", 1007),
    ("[1, 2]", 1007),
    ('{"kind": "auth"}', 1007),
    (b"\x00\x01binary", 1003),
])
def test_bad_frames_are_refused_and_recorded(clean, frame, code):
    async def scenario():
        ws = await connect(clean, clean.login())
        await ws.send(frame)
        with pytest.raises(websockets.ConnectionClosed) as closed:
            while True:
                await asyncio.wait_for(ws.recv(), 5)
        return closed.value.rcvd.code

    since = len(clean.log())
    assert run(scenario()) == code
    entry = wait_for(lambda: [e for e in clean.log(since) if e["kind"] == "feed-in"])[0]
    assert entry["error"]
    if isinstance(frame, bytes):
        assert entry["head"] == frame.hex() and entry["length"] == len(frame)
    else:
        assert entry["text"] == frame


def test_unknown_types_and_bad_acks_are_ignored(clean):
    async def scenario():
        ws, _ = await authed(clean)
        await ws.send('{"type": "hello"}')
        await ws.send('{"type": "display", "uuid": 5, "shown": true}')
        clean.dev("/dev/inject", {"text": "still here"})
        message = await next_of(ws, "message")
        await ws.close()
        return message

    since = len(clean.log())
    assert run(scenario())["data"]["message"]["content"] == "still here"
    ins = [e for e in clean.log(since) if e["kind"] == "feed-in"]
    assert [e.get("note") or e.get("error") for e in ins[1:3]] == ["unknown type, ignored", "uuid is not a text"]
    assert not [e for e in clean.log(since) if e["kind"] == "ack"]


def test_only_authenticated_connections_get_comments(clean):
    async def scenario():
        stranger = await connect(clean, clean.login())
        ws, _ = await authed(clean)
        sent = clean.dev("/dev/inject", {"text": "x"})
        assert (await next_of(ws, "message"))["uuid"] == sent["uuids"][0]
        with pytest.raises(asyncio.TimeoutError):
            await next_of(stranger, "message", timeout=0.5)
        await ws.close()
        await stranger.close()
        return sent

    assert len(run(scenario())["conns"]) == 1


def test_burst_arrives_in_order_with_distinct_uuids(clean):
    async def scenario():
        ws, _ = await authed(clean)
        sent = clean.dev("/dev/inject", {"text": "弹幕 {n}", "count": 5, "rate": 100})
        got = [await next_of(ws, "message") for _ in range(5)]
        await ws.close()
        return sent, got

    sent, got = run(scenario())
    assert [m["uuid"] for m in got] == sent["uuids"] and len(set(sent["uuids"])) == 5
    assert [m["data"]["message"]["content"] for m in got] == [f"弹幕 {n}" for n in range(1, 6)]


@pytest.mark.parametrize("request_bytes, status", [
    (b"GET / HTTP/1.1\r\nHost: x\r\n\r\n", 426),
    (b"GET / HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
     b"Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 8\r\n\r\n", 426),
    (b"GET / HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
     b"Sec-WebSocket-Version: 13\r\n\r\n", 400),
    (b"GET /feed HTTP/1.1\r\nHost: x\r\n\r\n", 404),
    (b"GARBAGE\r\n\r\n", 400),
])
def test_handshakes_that_are_not_websocket_13_are_answered_with_errors(clean, request_bytes, status):
    with socket.create_connection(("127.0.0.1", clean.ports["feed"]), timeout=5) as s:
        s.sendall(request_bytes)
        head = s.recv(4096).decode("latin-1")
    assert head.split(" ")[1] == str(status)
    if status == 426:
        assert "Sec-WebSocket-Version: 13" in head
    if request_bytes.startswith(b"GARBAGE"):
        assert wait_for(lambda: [e for e in clean.log() if e["kind"] == "bad-request"])[-1]["error"]



def test_a_binary_frame_goes_to_authenticated_connections_and_the_close_records_who_ended_it(clean):
    async def scenario():
        ws, _ = await authed(clean)
        sent = clean.dev("/dev/binary", {"length": 5})
        frame = await asyncio.wait_for(ws.recv(), 5)
        while isinstance(frame, str):  # a ping on the way
            frame = await asyncio.wait_for(ws.recv(), 5)
        assert frame == bytes([0, 1, 2, 3, 4])
        await ws.close(code=1001)
        refused, _ = await authed(clean)
        await refused.send(b"\x00")
        await asyncio.wait_for(refused.wait_closed(), 5)
        return sent["conns"]

    since = len(clean.log())
    conns = run(scenario())

    def closes():
        found = [e for e in clean.log(since) if e["kind"] == "feed-close"]
        return found if len(found) == 2 else None
    first, second = wait_for(closes)
    assert (first["conn"], first["by"], first["code"]) == (conns[0], "client", 1001)
    assert (second["by"], second["code"]) == ("service", 1003)
    status, _ = clean.json("POST", "/dev/binary", b'{"length": -1}', {"Content-Type": "application/json"})
    assert status == 400
