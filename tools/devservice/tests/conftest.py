"""Starts the real service on free ports for the tests and gives them small helpers to talk to it."""

import asyncio
import json
import subprocess
import sys
import time
import urllib.error
import urllib.parse
import urllib.request
from pathlib import Path

import pytest

HERE = Path(__file__).resolve().parent
RUN = HERE.parent / "run.py"

CONFIG = {
    "accounts": [
        {"username": "viewer", "password": "pa ss+word", "group": "audience"},
        {"username": "观众", "password": "secret", "group": ["audience", "vip"]},
        {"username": "boss", "password": "boss-pass", "group": "manager"},
    ],
    "update": {"update": "proposed", "message": "有新版本"},
    "ping_interval": 0.3,
    "session_cookie": "qo_session",
    "image_folder": str(HERE / "images"),
}


class Service:
    def __init__(self, ports, log_path):
        self.ports = ports
        self.log_path = log_path

    def url(self, host, path):
        return f"http://127.0.0.1:{self.ports[host]}{path}"

    @property
    def feed_url(self):
        return f"ws://127.0.0.1:{self.ports['feed']}/"

    def request(self, method, path, body=None, headers=None, host="web"):
        """(status, headers, body bytes) of one HTTP request; error statuses are answers too."""
        if isinstance(body, dict):
            body = urllib.parse.urlencode(body).encode()
            headers = {"Content-Type": "application/x-www-form-urlencoded; charset=UTF-8", **(headers or {})}
        req = urllib.request.Request(self.url(host, path), data=body, method=method, headers=headers or {})
        try:
            with urllib.request.urlopen(req, timeout=10) as resp:
                return resp.status, resp.headers, resp.read()
        except urllib.error.HTTPError as e:
            return e.code, e.headers, e.read()

    def json(self, method, path, body=None, headers=None, host="web"):
        status, _, data = self.request(method, path, body, headers, host)
        return status, json.loads(data)

    def dev(self, path, obj):
        status, answer = self.json("POST", path, json.dumps(obj).encode(), {"Content-Type": "application/json"})
        assert status == 200, answer
        return answer

    def log(self, since=0):
        status, _, data = self.request("GET", f"/dev/log?since={since}")
        assert status == 200
        return [json.loads(line) for line in data.decode().splitlines()]

    def login(self, username="viewer", password="pa ss+word"):
        """The session cookie header ("name=value") of a successful login."""
        status, headers, body = self.request("POST", "/auth/login", {
            "username": username, "password": password, "role": "monitor", "remember": "off", "version": "3.0.0.0"})
        assert status == 200 and json.loads(body)["status"] == "success", body
        return headers["Set-Cookie"].split(";")[0]

    def token(self, cookie):
        status, answer = self.json("GET", "/token/refresh", headers={"Cookie": cookie})
        assert answer["status"] == "success", answer
        return answer["data"]["token"]


@pytest.fixture(scope="session")
def service(tmp_path_factory):
    workdir = tmp_path_factory.mktemp("devservice")
    config_path = workdir / "config.json"
    config_path.write_text(json.dumps(CONFIG, ensure_ascii=False), encoding="utf-8")
    ready = workdir / "ready.json"
    log_path = workdir / "service.log"
    proc = subprocess.Popen([sys.executable if sys.executable.startswith("/usr/bin/") else "/usr/bin/python3",
                             str(RUN), "--web-port", "0", "--feed-port", "0", "--static-port", "0",
                             "--config", str(config_path), "--ready-file", str(ready), "--log", str(log_path)],
                            stdout=subprocess.PIPE, text=True)
    try:
        assert proc.stdout.readline().strip() == "ready"
        yield Service(json.loads(ready.read_text()), log_path)
    finally:
        proc.terminate()
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
    assert proc.returncode == 0, log_path.read_text()


@pytest.fixture
def clean(service):
    """Faults off before and after the test."""
    off = {"refuse": False, "malformed": False, "slow": False, "slow_seconds": 0, "drop_feed": False, "silence": False,
           "cookie_auth": False, "flood_cookies": 0}
    service.dev("/dev/behaviour", off)
    yield service
    service.dev("/dev/behaviour", off)


def run(coro):
    return asyncio.run(asyncio.wait_for(coro, 20))


def wait_for(predicate, timeout=5.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.02)
    raise AssertionError("condition not met in time")
