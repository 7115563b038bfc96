"""Development endpoints on the web host, for tests: inject comments, read back the record, switch faults.
They answer loopback peers only."""

import asyncio
import ipaddress
import json
import uuid as uuidlib

from aiohttp import web

from .behaviour import BehaviourError
from .http import json_response, refusal

MAX_BURST = 100000
COLOR_CHARS = set("0123456789abcdefABCDEF")


class InjectError(ValueError):
    pass


def _is_loopback(remote):
    try:
        return ipaddress.ip_address(remote or "").is_loopback
    except ValueError:
        return False


def _number(body, name, default, low, high, integer=False):
    value = body.get(name, default)
    if isinstance(value, bool) or not isinstance(value, int if integer else (int, float)) or not low <= value <= high:
        raise InjectError(f"{name} must be {'an integer' if integer else 'a number'} from {low} to {high}")
    return value


def build_comments(body):
    """The (data, uuid) pairs that one inject request asks for."""
    if not isinstance(body, dict):
        raise InjectError("the body must be a JSON object")
    known = {"text", "color", "size", "emoticons", "user", "data", "uuid", "count", "rate"}
    unknown = sorted(set(body) - known)
    if unknown:
        raise InjectError(f"unknown field {unknown[0]!r}")
    count = _number(body, "count", 1, 1, MAX_BURST, integer=True)
    rate = _number(body, "rate", 0, 0, 100000)
    given_uuid = body.get("uuid")
    if given_uuid is not None and (not isinstance(given_uuid, str) or count != 1):
        raise InjectError("uuid must be a text, and only for a single comment")

    if "data" in body:
        if set(body) & {"text", "color", "size", "emoticons", "user"}:
            raise InjectError("give either data or the comment's fields, not both")
        make = lambda n: body["data"]  # noqa: E731 - passed on as it stands
    else:
        text = body.get("text", "")
        color = body.get("color", "#ffffff")
        size = _number(body, "size", 28, 12, 96, integer=True)
        emoticons = body.get("emoticons", [])
        user = body.get("user", "开发者")
        if not isinstance(text, str) or len(text) > 1000:
            raise InjectError("text must be a text of at most 1000 characters")
        if not (isinstance(color, str) and color[:1] == "#" and len(color) in (4, 7) and set(color[1:]) <= COLOR_CHARS):
            raise InjectError("color must be #rgb or #rrggbb")
        if not isinstance(emoticons, list) or not all(isinstance(e, int) and not isinstance(e, bool) and 0 < e < 1000
                                                      for e in emoticons):
            raise InjectError("emoticons must be a list of emoticon numbers from 1 to 999")
        if not isinstance(user, str):
            raise InjectError("user must be a text")
        if not text and not emoticons:
            raise InjectError("a comment needs a text or an emoticon")

        def make(n):
            return {"message": {"type": "comment", "content": text.replace("{n}", str(n)), "color": color,
                                "size": size, "emoticons": list(emoticons)},
                    "user": {"name": user}}

    comments = [(make(n), given_uuid if given_uuid else str(uuidlib.uuid4())) for n in range(1, count + 1)]
    return comments, rate


def add_dev_routes(app, state):
    background = set()

    @web.middleware
    async def loopback_only(request, handler):
        if request.path.startswith("/dev/") and not _is_loopback(request.remote):
            raise refusal(request, 403, "development endpoints answer loopback peers only")
        return await handler(request)

    app.middlewares.append(loopback_only)

    async def read_json(request):
        try:
            return json.loads(await request.read())
        except (ValueError, UnicodeDecodeError):
            raise refusal(request, 400, "the body must be JSON")

    async def burst(comments, rate):
        # Paced by the clock, not by sleeps between comments: a sleep lasts at least a millisecond or
        # so, which would hold high rates below what was asked.
        loop = asyncio.get_running_loop()
        start = loop.time()
        for i, (data, uuid) in enumerate(comments):
            due = start + i / rate
            if due > loop.time():
                await asyncio.sleep(due - loop.time())
            await state.feed.deliver(data, uuid)

    async def inject(request):
        try:
            comments, rate = build_comments(await read_json(request))
        except InjectError as e:
            raise refusal(request, 400, str(e))
        listeners = [c.ident for c in state.feed.authenticated()]
        if len(comments) == 1 or not rate:
            for data, uuid in comments:
                await state.feed.deliver(data, uuid)
        else:
            task = asyncio.create_task(burst(comments, rate))
            background.add(task)
            task.add_done_callback(background.discard)
        return json_response({"status": "success", "uuids": [u for _, u in comments], "conns": listeners})

    async def send_binary(request):
        body = await read_json(request)
        length = body.get("length", 16) if isinstance(body, dict) else None
        if isinstance(length, bool) or not isinstance(length, int) or not 0 <= length <= 1 << 20:
            raise refusal(request, 400, "length must be a whole number from 0 to 1048576")
        conns = await state.feed.send_binary(length)
        return json_response({"status": "success", "conns": conns})

    async def read_log(request):
        since = request.query.get("since", "0")
        if not since.isdigit():
            raise refusal(request, 400, "since must be a record number")
        body = "".join(state.journal.lines(int(since)))
        return web.Response(text=body, content_type="application/x-ndjson", charset="utf-8")

    async def get_behaviour(request):
        return json_response(state.behaviour.state())

    async def set_behaviour(request):
        changes = await read_json(request)
        try:
            state.behaviour.update(changes)
        except BehaviourError as e:
            raise refusal(request, 400, str(e))
        state.journal.record("behaviour", state=state.behaviour.state())
        state.journal.log("web", "behaviour now", json.dumps(state.behaviour.state()))
        if state.behaviour.drop_feed:
            state.feed.drop_all()
        return json_response(state.behaviour.state())

    async def stop_background(app):
        for task in list(background):
            task.cancel()

    app.router.add_post("/dev/inject", inject)
    app.router.add_post("/dev/binary", send_binary)
    app.router.add_get("/dev/log", read_log)
    app.router.add_get("/dev/behaviour", get_behaviour)
    app.router.add_post("/dev/behaviour", set_behaviour)
    app.on_shutdown.append(stop_background)
