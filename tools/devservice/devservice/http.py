"""Pieces every host shares: JSON answers and refusals, form reading, and the per-request record."""

import asyncio
import json
import re
import time
import traceback
from urllib.parse import parse_qsl

from aiohttp import web

from .journal import clip

SECRET_FIELDS = ("password", "token")
_SECRET_IN_BODY = re.compile(rb"(^|&)((?:password|token)=)[^&]*")


def json_response(obj, status=200):
    return web.json_response(obj, status=status, dumps=lambda o: json.dumps(o, ensure_ascii=False))


def refusal(request, status, message, **extra):
    """An HTTP error with a JSON body {"status": "error", "message": ...}, noted for the record."""
    request["error"] = message
    body = json.dumps({"status": "error", "message": message, **extra}, ensure_ascii=False)
    exc_class = {400: web.HTTPBadRequest, 401: web.HTTPUnauthorized, 403: web.HTTPForbidden,
                 404: web.HTTPNotFound, 413: web.HTTPRequestEntityTooLarge,
                 415: web.HTTPUnsupportedMediaType}[status]
    return exc_class(text=body, content_type="application/json")


def redact(pairs):
    """Field values as recorded: secrets become "<hidden>" (an empty one stays empty, which tells a test
    that nothing was sent)."""
    return {k: ("<hidden>" if k in SECRET_FIELDS and v else v) for k, v in pairs.items()}


def body_preview(body):
    masked = _SECRET_IN_BODY.sub(rb"\1\2<hidden>", body[:4096])
    return clip(masked.decode("utf-8", "backslashreplace"), 1000)


async def read_form(request, required):
    """The form fields of a request body sent as application/x-www-form-urlencoded in UTF-8, as a dict.
    Another type, a body that is not UTF-8, a field given twice or a required one missing: a 4xx refusal."""
    try:
        body = await request.read()
    except web.HTTPRequestEntityTooLarge:
        request["error"] = "body too large"
        raise
    request["body"] = body_preview(body)
    if request.content_type != "application/x-www-form-urlencoded":
        raise refusal(request, 415, f"expected an application/x-www-form-urlencoded body, got {request.content_type!r}")
    charset = (request.charset or "utf-8").lower()
    if charset not in ("utf-8", "utf8"):
        raise refusal(request, 415, f"expected charset UTF-8, got {charset!r}")
    try:
        text = body.decode("utf-8")
        pairs = parse_qsl(text, keep_blank_values=True, encoding="utf-8", errors="strict", max_num_fields=64)
    except UnicodeDecodeError:
        raise refusal(request, 400, "the form body is not valid UTF-8")
    except ValueError as e:
        raise refusal(request, 400, f"malformed form body: {e}")
    fields = {}
    for name, value in pairs:
        if name in fields:
            raise refusal(request, 400, f"field {name!r} given more than once")
        fields[name] = value
    request["fields"] = redact(fields)
    request.pop("body", None)  # the fields say it all now
    missing = [name for name in required if name not in fields]
    if missing:
        raise refusal(request, 400, f"missing field {missing[0]!r}")
    return fields


def make_recorder(state, host):
    """Middleware that records each request once it has been answered and writes its log line.
    Unexpected errors become a 500 answer; the service goes on."""

    @web.middleware
    async def recorder(request, handler):
        started = time.monotonic()
        status = 500
        try:
            response = await handler(request)
            status = response.status
            return response
        except web.HTTPException as e:
            status = e.status
            request.setdefault("error", e.reason)
            raise
        except asyncio.CancelledError:
            status = 499
            request.setdefault("error", "the peer went away before the answer")
            raise
        except Exception as e:  # a fault of this service: say so, keep serving
            request["error"] = f"internal error: {type(e).__name__}: {e}"
            state.journal.log(host, "internal error\n" + traceback.format_exc())
            return json_response({"status": "error", "message": "internal error"}, status=500)
        finally:
            if not request.get("recorded"):
                state.record_request(host, request, status, time.monotonic() - started)

    return recorder
