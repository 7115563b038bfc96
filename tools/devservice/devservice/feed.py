"""The feed host: one WebSocket endpoint at "/" carrying JSON text messages auth, ping/pong, message
and display."""

import asyncio
import itertools
import json

from aiohttp import WSCloseCode, WSMsgType, web

from .http import make_recorder
from .journal import clip, fingerprint

# Close codes of RFC 6455 used for refusals.
CLOSE_UNSUPPORTED = 1003
CLOSE_INVALID = 1007
CLOSE_POLICY = 1008


class FeedConnection:
    def __init__(self, ident, ws, transport, session):
        self.ident = ident
        self.ws = ws
        self.transport = transport
        self.session = session  # session id from the handshake's cookie, or None
        self.account = None  # set by a successful auth
        self.ping_task = None
        self.dropped = False
        self.closed_by_service = False


class FeedHub:
    def __init__(self, state):
        self._state = state
        self._ids = itertools.count(1)
        self.connections = {}

    @property
    def journal(self):
        return self._state.journal

    def authenticated(self):
        return [c for c in self.connections.values() if c.account is not None]

    async def send(self, conn, message):
        """Sends one JSON text message, malformed when that switch is on. False when it could not go."""
        text = json.dumps(message, ensure_ascii=False)
        malformed = "feed" in self._state.behaviour.malformed
        if malformed:
            text = text[:-1]
        entry = {"conn": conn.ident, "message": message}
        if malformed:
            entry["malformed"] = True
        try:
            await conn.ws.send_str(text)
        except (ConnectionError, RuntimeError) as e:
            entry["error"] = f"not sent: {e}"
            self.journal.record("feed-out", **entry)
            return False
        self.journal.record("feed-out", **entry)
        return True

    async def deliver(self, data, uuid):
        """Sends one comment to every authenticated connection; returns the connection ids it went to."""
        if self._state.behaviour.silence:
            self.journal.record("comment", uuid=uuid, data=data, conns=[], suppressed="silence")
            return []
        sent = []
        for conn in self.authenticated():
            if await self.send(conn, {"type": "message", "data": data, "uuid": uuid}):
                sent.append(conn.ident)
        self.journal.record("comment", uuid=uuid, data=data, conns=sent)
        return sent

    def drop(self, conn):
        """Cuts the TCP connection without a closing handshake, as a failing network would."""
        if not conn.dropped:
            conn.dropped = True
            if conn.transport is not None:
                conn.transport.close()

    def drop_all(self):
        for conn in list(self.connections.values()):
            self.drop(conn)

    async def close(self, conn, code, message):
        """Starts the closing handshake from the service's side."""
        conn.closed_by_service = True
        await conn.ws.close(code=code, message=message)

    async def close_all(self):
        for conn in list(self.connections.values()):
            await self.close(conn, WSCloseCode.GOING_AWAY, b"service stopping")

    async def send_binary(self, length):
        """Sends one binary frame of length bytes to every authenticated connection; returns their ids."""
        payload = bytes(i % 256 for i in range(length))
        sent = []
        for conn in self.authenticated():
            entry = {"conn": conn.ident, "frame": "binary", "length": length}
            try:
                await conn.ws.send_bytes(payload)
            except (ConnectionError, RuntimeError) as e:
                entry["error"] = f"not sent: {e}"
            else:
                sent.append(conn.ident)
            self.journal.record("feed-out", **entry)
        return sent

    async def _ping(self, conn):
        interval = self._state.config.ping_interval
        while not conn.ws.closed:
            await asyncio.sleep(interval)
            if conn.ws.closed:
                break
            if not self._state.behaviour.silence:
                await self.send(conn, {"type": "ping"})

    async def handle(self, request):
        headers = request.headers
        upgrade = headers.get("Upgrade", "").lower() == "websocket" and "upgrade" in headers.get("Connection", "").lower()
        if request.method != "GET" or not upgrade:
            request["error"] = "not a WebSocket upgrade"
            raise web.HTTPUpgradeRequired(text="this is the feed: WebSocket only\n",
                                          headers={"Upgrade": "websocket", "Sec-WebSocket-Version": "13"})
        version = headers.get("Sec-WebSocket-Version", "")
        if version != "13":
            request["error"] = f"unsupported Sec-WebSocket-Version {version!r}"
            raise web.HTTPUpgradeRequired(text="Sec-WebSocket-Version 13 only\n",
                                          headers={"Upgrade": "websocket", "Sec-WebSocket-Version": "13"})
        ws = web.WebSocketResponse(autoping=True, max_msg_size=1 << 20)
        if not ws.can_prepare(request).ok:
            request["error"] = "bad WebSocket handshake"
            raise web.HTTPBadRequest(text="bad WebSocket handshake\n")
        for i in range(self._state.behaviour.flood_cookies):
            ws.headers.add("Set-Cookie", f"flood{i}=x{i}; Path=/")
        transport = request.transport
        await ws.prepare(request)

        session = self._state.session_of(request)
        conn = FeedConnection(next(self._ids), ws, transport, session)
        request["note"] = f"feed connection {conn.ident}"
        self._state.record_request("feed", request, 101, 0.0)
        request["recorded"] = True
        self.connections[conn.ident] = conn
        account = self._state.sessions.account(session)
        if self._state.behaviour.cookie_auth:
            # The session cookie alone authenticates; an auth message is still checked.
            conn.account = account
        self.journal.record("feed-open", conn=conn.ident, session=fingerprint(session),
                            account=getattr(account, "username", None), authenticated=conn.account is not None)
        conn.ping_task = asyncio.create_task(self._ping(conn))
        if self._state.behaviour.drop_feed:
            self.drop(conn)
        try:
            await self._receive(conn)
        finally:
            conn.ping_task.cancel()
            self.connections.pop(conn.ident, None)
            how = "dropped" if conn.dropped else "closed"
            # Who ended it: the service (its close frame or its cut went first), the client (its close
            # frame came first), or nobody (the connection was lost without a close frame).
            if conn.dropped or conn.closed_by_service:
                by = "service"
            elif ws.close_code is not None and ws.close_code != WSCloseCode.ABNORMAL_CLOSURE:
                by = "client"
            else:
                by = "lost"
            self.journal.record("feed-close", conn=conn.ident, how=how, by=by, code=ws.close_code)
            self.journal.log("feed", request.remote, f"connection {conn.ident} {how}", f"code={ws.close_code}")
        return ws

    async def _receive(self, conn):
        ws = conn.ws
        async for msg in ws:
            if msg.type == WSMsgType.TEXT:
                await self._on_text(conn, msg.data)
            elif msg.type == WSMsgType.BINARY:
                self._record_in(conn, frame="binary", length=len(msg.data), head=msg.data[:32].hex(),
                                error="binary frames are not part of the feed")
                await self.close(conn, CLOSE_UNSUPPORTED, b"binary frames not accepted")
            elif msg.type == WSMsgType.ERROR:
                self._record_in(conn, frame="error", error=str(ws.exception()))
                break

    def _record_in(self, conn, **fields):
        self.journal.record("feed-in", conn=conn.ident, **fields)
        self.journal.log("feed", f"conn={conn.ident}", "in", fields.get("type", fields.get("frame")),
                         f"error={fields['error']!r}" if "error" in fields else "")

    async def _on_text(self, conn, text):
        try:
            message = json.loads(text)
        except ValueError:
            message = None
        if not isinstance(message, dict) or not isinstance(message.get("type"), str):
            self._record_in(conn, frame="text", text=clip(text, 1000),
                            error="not a JSON object with a type")
            await self.close(conn, CLOSE_INVALID, b"expected a JSON object with a type")
            return
        kind = message["type"]
        shown = dict(message)
        if "token" in shown:
            shown["token"] = fingerprint(shown["token"]) or shown["token"]
        if kind == "auth":
            self._record_in(conn, frame="text", type=kind, message=shown)
            await self._on_auth(conn, message.get("token"))
        elif kind == "display":
            uuid = message.get("uuid")
            if not isinstance(uuid, str):
                self._record_in(conn, frame="text", type=kind, message=shown, error="uuid is not a text")
                return
            self._record_in(conn, frame="text", type=kind, message=shown)
            self.journal.record("ack", conn=conn.ident, uuid=uuid, shown=message.get("shown"),
                                account=conn.account.username if conn.account else None)
        elif kind == "pong":
            self._record_in(conn, frame="text", type=kind, message=shown, exact=text == '{"type": "pong"}')
        else:
            self._record_in(conn, frame="text", type=kind, message=shown, note="unknown type, ignored")

    async def _on_auth(self, conn, token):
        state = self._state
        cookie_account = state.sessions.account(conn.session)
        token_account = state.sessions.account(state.sessions.token_session(token))
        if cookie_account is None:
            reason = "未登录：握手没有有效的会话 cookie"
        elif token_account is None:
            reason = "令牌无效"
        elif token_account.username != cookie_account.username:
            reason = "令牌与会话的账号不符"
        elif "feed" in state.behaviour.refuse:
            reason = "服务暂时拒绝认证"
        else:
            reason = None
        delay = state.behaviour.delay_for("feed")
        if delay:
            await asyncio.sleep(delay)
        if state.behaviour.silence:
            self.journal.record("feed-out", conn=conn.ident, suppressed="silence",
                                message={"type": "auth", "status": reason is None})
            if reason is None:
                conn.account = token_account
            return
        if reason is None:
            conn.account = token_account
            await self.send(conn, {"type": "auth", "status": True, "group": token_account.group})
            return
        conn.account = None
        await self.send(conn, {"type": "auth", "status": False, "message": reason})
        await self.close(conn, CLOSE_POLICY, b"authentication failed")


def make_feed_app(state):
    hub = FeedHub(state)
    state.feed = hub
    app = web.Application(middlewares=[make_recorder(state, "feed")], client_max_size=64 * 1024)
    app.router.add_route("*", "/", hub.handle)

    async def stop(app):
        await hub.close_all()

    app.on_shutdown.append(stop)
    return app
