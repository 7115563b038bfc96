import base64
import json

import pytest


LOGIN = {"username": "viewer", "password": "pa ss+word", "role": "monitor", "remember": "on", "version": "3.0.0.0"}


def test_update_answer_comes_from_the_configuration(clean):
    status, answer = clean.json("POST", "/update", {"version": "3.0.0.0"})
    assert status == 200
    assert answer == {"status": "success", "update": "proposed", "message": "有新版本"}


@pytest.mark.parametrize("changes, expected", [
    ({}, {"status": "success", "message": "登录成功"}),
    ({"username": "观众", "password": "secret"}, {"status": "success"}),
    ({"password": "pa ss word"}, {"status": "fail", "message": "账号或密码错误"}),
    ({"username": "nobody"}, {"status": "fail", "message": "账号或密码错误"}),
    ({"username": "", "password": ""}, {"status": "fail", "message": "请输入账号和密码"}),
    ({"role": "admin"}, {"status": "fail", "message": "不支持的登录角色"}),
])
def test_login_answers(clean, changes, expected):
    status, headers, body = clean.request("POST", "/auth/login", {**LOGIN, **changes})
    answer = json.loads(body)
    assert status == 200
    assert {k: answer[k] for k in expected} == expected
    cookie = headers.get("Set-Cookie")
    if expected["status"] == "success":
        assert cookie.startswith("qo_session=") and "HttpOnly" in cookie and "Path=/" in cookie
        assert "Max-Age=2592000" in cookie  # remember=on keeps the session for 30 days
    else:
        assert cookie is None


@pytest.mark.parametrize("body, content_type, status, error", [
    (b"username=viewer&password=x", "application/x-www-form-urlencoded", 400, "missing field 'role'"),
    (b"version=1&version=2", "application/x-www-form-urlencoded", 400, "field 'version' given more than once"),
    (b"version=%ff%fe", "application/x-www-form-urlencoded", 400, "the form body is not valid UTF-8"),
    (b"version=\xff", "application/x-www-form-urlencoded", 400, "the form body is not valid UTF-8"),
    (b'{"version": "1"}', "application/json", 415, None),
    (b"version=1", "application/x-www-form-urlencoded; charset=GBK", 415, None),
])
def test_malformed_forms_are_refused_and_recorded(clean, body, content_type, status, error):
    path = "/update" if b"username" not in body else "/auth/login"
    since = len(clean.log())
    got, _, answer = clean.request("POST", path, body, {"Content-Type": content_type})
    assert got == status
    assert json.loads(answer)["status"] == "error"
    entry = clean.log(since)[-1]
    assert entry["kind"] == "request" and entry["path"] == path and entry["status"] == status
    if error:
        assert entry["error"] == error
    assert entry["content_type"] == content_type
    assert "fields" in entry or entry["body"] == body.decode("utf-8", "backslashreplace")


@pytest.mark.parametrize("method, path, status", [
    ("GET", "/update", 405),
    ("PUT", "/auth/login", 405),
    ("POST", "/token/refresh", 405),
    ("GET", "/no/such/page", 404),
    ("GET", "/clients/3.0.0.0/monitor.html", 404),  # lives on the static host only
])
def test_wrong_methods_and_unknown_paths(clean, method, path, status):
    since = len(clean.log())
    got, _, _ = clean.request(method, path, b"" if method != "GET" else None)
    assert got == status
    entry = clean.log(since)[-1]
    assert (entry["method"], entry["path"], entry["status"]) == (method, path, status)


def test_token_and_qrcode_need_the_session_cookie(clean):
    status, answer = clean.json("GET", "/token/refresh")
    assert (status, answer["status"], answer["data"]) == (200, "fail", "未登录或登录已失效")
    status, answer = clean.json("GET", "/room/qrcode/toggle", headers={"Cookie": "qo_session=forged"})
    assert status == 401 and answer["status"] == "error"

    cookie = clean.login()
    token = clean.token(cookie)
    assert isinstance(token, str) and len(token) >= 20 and clean.token(cookie) != token
    shown = [clean.json("GET", "/room/qrcode/toggle", headers={"Cookie": cookie})[1]["data"]["shown"]
             for _ in range(2)]
    assert shown[1] is not shown[0]


def test_record_hides_secrets_and_names_the_account(clean):
    since = len(clean.log())
    cookie = clean.login()
    clean.token(cookie)
    entries = clean.log(since)
    login, refresh = entries[0], entries[1]
    assert login["fields"]["password"] == "<hidden>" and login["fields"]["username"] == "viewer"
    assert refresh["account"] == "viewer" and refresh["cookies"] == ["qo_session"]
    secret = cookie.split("=", 1)[1]
    assert secret not in json.dumps(entries) and "pa ss+word" not in json.dumps(entries)
    assert secret not in clean.log_path.read_text() and "pa ss+word" not in clean.log_path.read_text()


def _dashboard_token(username, password):
    text = json.dumps({"username": username, "password": password}, ensure_ascii=False, separators=(",", ":"))
    return base64.b64encode(text.encode()).decode()


@pytest.mark.parametrize("token, status, shown", [
    (_dashboard_token("viewer", "pa ss+word"), 200, ['<dd id="username">viewer', '<dd id="verdict">密码正确']),
    (_dashboard_token("viewer", "wrong"), 200, ['<dd id="verdict">密码不符']),
    (_dashboard_token("观众", "secret"), 200, ['<dd id="username">观众', 'audience, vip', '密码正确']),
    (_dashboard_token("<b>x</b>", "p"), 200, ["&lt;b&gt;x&lt;/b&gt;", "无此账号"]),
    ("not%20base64!", 400, ["无效的令牌"]),
    (base64.b64encode(b"[1, 2]").decode(), 400, ["无效的令牌"]),
])
def test_dashboard_shows_the_account_named_by_its_token(clean, token, status, shown):
    got, _, body = clean.request("GET", "/manage/dashboard?token=" + token)
    page = body.decode()
    assert got == status
    for text in shown:
        assert text in page
    assert "<b>x</b>" not in page and "pa ss+word" not in page
    assert token not in clean.log_path.read_text()


def test_pages_and_no_access_control_headers(clean):
    for path, marker in (("/", 'id="register"'), ("/", 'id="forget"'), ("/download", "下载")):
        status, headers, body = clean.request("GET", path, headers={"Origin": "null"})
        assert status == 200 and marker in body.decode()
    for method, path, body in (("POST", "/update", {"version": "1"}), ("GET", "/token/refresh", None)):
        _, headers, _ = clean.request(method, path, body, {"Origin": "null"})
        assert not [h for h in headers if h.lower().startswith("access-control-")]
