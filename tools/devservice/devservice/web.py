"""The web host: update check, login, feed token, QR-code toggle, and the pages the client links to."""

import asyncio
import base64
import binascii
import html
import json
from pathlib import Path
from urllib.parse import unquote

from aiohttp import web

from .http import json_response, make_recorder, read_form, refusal

PAGES = Path(__file__).resolve().parent / "pages"

# Cut-off JSON, for the "malformed" fault: declared as JSON, parses as nothing.
MALFORMED_BODY = '{"status": "success", "message": "'


async def _apply_faults(request, state, target):
    """Waits when the target is slow; answers a malformed body when asked to. Returns that answer or None."""
    behaviour = state.behaviour
    delay = behaviour.delay_for(target)
    if delay:
        request["note"] = f"slow: {delay:g}s"
        await asyncio.sleep(delay)
    if target in behaviour.refuse:
        request["note"] = "refused by switch"
        return "refuse"
    if target in behaviour.malformed:
        request["note"] = "malformed by switch"
        return web.Response(text=MALFORMED_BODY, content_type="application/json")
    return None


def _page(name, status=200, **values):
    text = (PAGES / name).read_text(encoding="utf-8")
    for key, value in values.items():
        text = text.replace("{{" + key + "}}", html.escape(value))
    return web.Response(status=status, text=text, content_type="text/html", charset="utf-8")


def make_web_app(state):
    config = state.config
    routes = web.RouteTableDef()

    @routes.post("/update")
    async def update(request):
        await read_form(request, required=("version",))
        fault = await _apply_faults(request, state, "update")
        if fault == "refuse":
            return json_response({"status": "error", "update": "none", "message": "更新服务暂不可用"})
        if fault is not None:
            return fault
        return json_response({"status": "success", "update": config.update, "message": config.update_message})

    @routes.post("/auth/login")
    async def login(request):
        fields = await read_form(request, required=("username", "password", "role", "remember", "version"))
        if fields["remember"] not in ("on", "off"):
            raise refusal(request, 400, "remember must be 'on' or 'off'")
        fault = await _apply_faults(request, state, "login")
        if fault == "refuse":
            return json_response({"status": "fail", "message": "服务暂时拒绝登录"})
        if fault is not None:
            return fault
        if fields["role"] != "monitor":
            request["note"] = "refused: role"
            return json_response({"status": "fail", "message": "不支持的登录角色"})
        if not fields["username"] or not fields["password"]:
            request["note"] = "refused: empty"
            return json_response({"status": "fail", "message": "请输入账号和密码"})
        account = state.sessions.check_password(fields["username"], fields["password"])
        if account is None:
            request["note"] = "refused: credentials"
            return json_response({"status": "fail", "message": "账号或密码错误"})
        session = state.sessions.open(account)
        response = json_response({"status": "success", "message": "登录成功",
                                  "data": {"username": account.username, "group": account.group}})
        max_age = config.remember_days * 86400 if fields["remember"] == "on" else None
        response.set_cookie(config.session_cookie, session, path="/", httponly=True, max_age=max_age)
        request["note"] = f"session opened for {account.username}"
        return response

    @routes.get("/token/refresh")
    async def token_refresh(request):
        fault = await _apply_faults(request, state, "token")
        if fault == "refuse":
            return json_response({"status": "fail", "data": "令牌服务暂时拒绝请求"})
        if fault is not None:
            return fault
        session = state.session_of(request)
        if state.sessions.account(session) is None:
            request["note"] = "refused: no session"
            return json_response({"status": "fail", "data": "未登录或登录已失效"})
        token = state.sessions.issue_token(session)
        return json_response({"status": "success", "data": {"token": token}})

    @routes.get("/room/qrcode/toggle")
    async def qrcode_toggle(request):
        fault = await _apply_faults(request, state, "qrcode")
        if fault == "refuse":
            raise refusal(request, 403, "二维码服务暂时拒绝请求")
        if fault is not None:
            return fault
        account = state.account_of(request)
        if account is None:
            raise refusal(request, 401, "未登录或登录已失效")
        shown = not state.sessions.qrcode_shown.get(account.username, False)
        state.sessions.qrcode_shown[account.username] = shown
        request["note"] = f"qrcode {'shown' if shown else 'hidden'}"
        return json_response({"status": "success", "data": {"shown": shown}})

    @routes.get("/manage/dashboard")
    async def dashboard(request):
        # The raw query, so that a '+' of the Base64 text stays a '+'.
        raw = dict(p.partition("=")[::2] for p in request.rel_url.raw_query_string.split("&") if p)
        if "token" not in raw:
            raise refusal(request, 400, "missing token")
        try:
            decoded = base64.b64decode(unquote(raw["token"]).replace(" ", "+"), validate=True)
            try:
                text = decoded.decode("utf-8")
            except UnicodeDecodeError:
                text = decoded.decode("latin-1")
            named = json.loads(text)
            username, password = named["username"], named["password"]
            if not isinstance(username, str) or not isinstance(password, str):
                raise TypeError("username and password must be texts")
        except (binascii.Error, ValueError, KeyError, TypeError) as e:
            request["error"] = f"bad dashboard token: {type(e).__name__}"
            return _page("dashboard-bad.html", status=400)
        account = config.accounts.get(username)
        if account is None:
            verdict = "无此账号"
        elif state.sessions.check_password(username, password):
            verdict = "密码正确"
        else:
            verdict = "密码不符"
        request["note"] = f"dashboard for {username!r}: {verdict}"
        group = account.group if account else ""
        return _page("dashboard.html", username=username, verdict=verdict,
                     group=group if isinstance(group, str) else ", ".join(group))

    @routes.get("/download")
    async def download(request):
        return _page("download.html")

    @routes.get("/")
    async def home(request):
        return _page("home.html")

    app = web.Application(middlewares=[make_recorder(state, "web")], client_max_size=64 * 1024)
    app.add_routes(routes)
    return app
