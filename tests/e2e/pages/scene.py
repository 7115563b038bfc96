"""The program under test, the development service it talks to, and a recording browser."""

import json
import os
import shutil
import signal
import subprocess
import tempfile
import time
import urllib.request
from typing import Callable, Optional


import client
import desktop

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
DISPLAY_TITLE = "Quillorbit-大屏幕"
VIEWER = ("viewer", "viewer-pass")


class Service:
    """One run of tools/devservice on free loopback ports, with a configuration of the test's own."""

    def __init__(self, **config):
        with open(os.path.join(ROOT, "tools", "devservice", "config", "default.json"), encoding="utf-8") as f:
            settings = json.load(f)
        settings["ping_interval"] = 2
        settings.update(config)
        self.folder = tempfile.mkdtemp(prefix="quillorbit-service-")
        config_path = os.path.join(self.folder, "config.json")
        with open(config_path, "w", encoding="utf-8") as f:
            json.dump(settings, f)
        ready = os.path.join(self.folder, "ready.json")
        self.process = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(ROOT, "tools", "devservice", "run.py"), "--web-port", "0",
             "--feed-port", "0", "--static-port", "0", "--config", config_path, "--ready-file", ready,
             "--log", os.path.join(self.folder, "service.log")],
            stdout=subprocess.DEVNULL)
        ports = desktop.wait_until(lambda: os.path.exists(ready) and _read_json(ready), timeout=20,
                                   message="the development service did not start")
        self.web = f"127.0.0.1:{ports['web']}"
        self.feed = f"127.0.0.1:{ports['feed']}"
        self.static = f"127.0.0.1:{ports['static']}"

    @property
    def environment(self) -> dict:
        return {"QUILLORBIT_WEB_HOST": self.web, "QUILLORBIT_FEED_HOST": self.feed,
                "QUILLORBIT_STATIC_HOST": self.static}

    def _call(self, method: str, path: str, body: Optional[dict] = None):
        data = json.dumps(body).encode() if body is not None else None
        request = urllib.request.Request(f"http://{self.web}{path}", data=data, method=method,
                                         headers={"Content-Type": "application/json"} if data else {})
        with urllib.request.urlopen(request, timeout=10) as answer:
            return answer.read().decode("utf-8")

    def inject(self, **fields) -> dict:
        return json.loads(self._call("POST", "/dev/inject", fields))

    def behaviour(self, **switches) -> dict:
        return json.loads(self._call("POST", "/dev/behaviour", switches))

    def send_binary(self, length: int) -> dict:
        """Sends one binary frame to every authenticated feed connection."""
        return json.loads(self._call("POST", "/dev/binary", {"length": length}))

    def get(self, path: str) -> str:
        return self._call("GET", path)

    def records(self, kind: Optional[str] = None) -> list[dict]:
        lines = [json.loads(line) for line in self._call("GET", "/dev/log").splitlines() if line.strip()]
        return [r for r in lines if kind is None or r["kind"] == kind]

    def requests(self, path: Optional[str] = None) -> list[dict]:
        return [r for r in self.records("request") if r.get("host") == "web" and (path is None or r["path"] == path)]

    def wait_for(self, find: Callable[["Service"], object], timeout: float = 30, message: str = ""):
        return desktop.wait_until(lambda: find(self), timeout=timeout, interval=0.1,
                                  message=message or f"not in the record: {self.records()[-10:]}")

    def stop(self) -> None:
        self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        shutil.rmtree(self.folder, ignore_errors=True)


def _read_json(path):
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


class Browser:
    """The desktop's default handler of http: URLs, which only writes down what it was asked to open."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="quillorbit-browser-")
        self.log = os.path.join(self.folder, "opened.txt")
        recorder = os.path.join(self.folder, "recorder")
        with open(recorder, "w") as f:
            f.write(f"#!/bin/sh\nprintf '%s\\n' \"$1\" >> '{self.log}'\n")
        os.chmod(recorder, 0o755)
        applications = os.path.join(os.environ["XDG_DATA_HOME"], "applications")
        os.makedirs(applications, exist_ok=True)
        with open(os.path.join(applications, "quillorbit-test-browser.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Test browser\nNoDisplay=true\n"
                    f"Exec={recorder} %u\nMimeType=x-scheme-handler/http;\n")
        with open(os.path.join(os.environ["XDG_CONFIG_HOME"], "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\nx-scheme-handler/http=quillorbit-test-browser.desktop\n")

    def opened(self) -> list[str]:
        try:
            with open(self.log, encoding="utf-8") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def wait_for(self, count: int, timeout: float = 15) -> list[str]:
        return desktop.wait_until(lambda: len(self.opened()) >= count and self.opened(), timeout=timeout,
                                  message=f"the browser was asked for {self.opened()}")


# Places in the 402 x 302 login window (its 1px border included), as the page lays them out.
USERNAME = (160, 204)
PASSWORD = (160, 229)
REGISTER = (290, 204)
FORGET = (290, 229)
REMEMBER = (90, 267)
AUTO = (220, 267)
LOGIN = (381, 281)
MINIMISE = (347, 17)
CLOSE = (383, 17)
QRCODE = (49, 269)
PLAY_PAUSE = (201, 269)
MORE = (353, 269)


def switch(index: int) -> tuple[int, int]:
    """The switch of screen index in the control view."""
    return (295, 131 + 40 * index)


def steady_caret() -> None:
    """Makes text carets of the desktop's GTK programs stay on, so that a box shows its caret
    exactly while it has the focus."""
    folder = os.path.join(os.environ["XDG_CONFIG_HOME"], "gtk-3.0")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "settings.ini"), "w", encoding="utf-8") as f:
        f.write("[Settings]\ngtk-cursor-blink=false\n")


class Program:
    """The program under test, pointed at the service, and what it shows."""

    def __init__(self, service: Service):
        steady_caret()
        self.service = service
        self.client = client.Client(env=service.environment)
        self.login = self.client.login_window()
        # The window is placed once mapped: wait until it is centred on the primary screen.
        primary = desktop.primary_monitor().rect
        centred = desktop.Rect(primary.x + (primary.width - 402) // 2, primary.y + (primary.height - 302) // 2, 402, 302)
        self.origin = desktop.wait_until(lambda: desktop.window_geometry(self.login) == centred and centred,
                                         timeout=10, message="the login window is not centred")

    @property
    def pid(self) -> int:
        return self.client.pid

    def click(self, place: tuple[int, int]) -> None:
        desktop.click(self.origin.x + place[0], self.origin.y + place[1])

    # The web view queues keys and pointer events apart, so one kind can overtake the other on its way
    # to the page: a click goes only after what the keys before it did shows, and keys only after the
    # click's caret shows (steady, see steady_caret). Keys after keys (Tab to the next box) keep their
    # order.

    def _box(self, place: tuple[int, int]) -> desktop.Rect:
        return desktop.Rect(self.origin.x + place[0] - 78, self.origin.y + place[1] - 12, 166, 24)

    def focus(self, place: tuple[int, int]) -> None:
        """Gives the text box at place the focus: clicks it, unless it has its caret already (a click
        would then show nothing, and could reach the page after the keys typed next), and waits until
        its caret shows."""
        box = self._box(place)
        if desktop.shows_caret(box):
            return
        self.click(place)
        desktop.wait_until(lambda: desktop.shows_caret(box), timeout=15, interval=0.05,
                           message=f"no caret in the box at {place}")

    def type_into(self, place: tuple[int, int], text: str) -> None:
        """Types text into the box at place; the next click may overtake it, but for the password."""
        self.focus(place)
        if place == PASSWORD:
            self.type_password(text)
        else:
            desktop.type_text(text)

    def password_dots(self) -> int:
        """How many dots the password box shows."""
        return desktop.dots(self._box(PASSWORD))

    def type_password(self, text: str) -> None:
        """Types text into the password box, which has the focus, until its dots show all of it."""
        box = self._box(PASSWORD)
        want = desktop.dots(box) + len(text)
        desktop.type_text(text)
        desktop.wait_until(lambda: desktop.dots(box) == want, timeout=15, interval=0.05,
                           message=f"the password box does not show {want} dots")

    def console(self) -> list[str]:
        return client.console_messages(self.client.stderr(), prefix="")

    def wait_for_console(self, text: str, count: int = 1, timeout: float = 30) -> None:
        desktop.wait_until(lambda: self.console().count(text) >= count, timeout=timeout,
                           message=f"{text!r} not {count} times on the console: {self.console()[-10:]}")

    def display_windows(self) -> list[desktop.Rect]:
        windows = desktop.find_windows(title=f"^{DISPLAY_TITLE}$", pid=self.pid)
        # A window closed after the listing has no geometry: it is no display window any more.
        return sorted(rect for rect in map(desktop.window_geometry, windows) if rect)

    def wait_for_displays(self, rects: list[desktop.Rect], timeout: float = 30) -> None:
        want = sorted(rects)
        desktop.wait_until(lambda: self.display_windows() == want, timeout=timeout,
                           message=f"display windows {self.display_windows()}, not {want}")

    def message_box(self, timeout: float = 30) -> int:
        """The program's message box (a managed window titled "Quillorbit"), once it is there."""
        def find():
            return [w.window for w in desktop.managed_windows() if w.pid == self.pid and w.title == "Quillorbit"]
        return desktop.wait_until(find, timeout=timeout, message="no message box")[0]

    def has_message_box(self) -> bool:
        return any(w.pid == self.pid and w.title == "Quillorbit" for w in desktop.managed_windows())

    def answer_box(self, keys: str) -> None:
        box = self.message_box()
        desktop.activate_window(box)
        desktop.key(keys)
        desktop.wait_until(lambda: not self.has_message_box(), timeout=10, message="the message box stays")

    def stop(self) -> None:
        self.client.stop()


def screens_in_order() -> list[desktop.Rect]:
    """Screen 0 is the primary monitor, then the others by left edge, then top edge."""
    monitors = desktop.monitors()
    primary = [m.rect for m in monitors if m.primary]
    others = sorted((m.rect for m in monitors if not m.primary), key=lambda r: (r.x, r.y))
    return primary + others


def settings_text(**values: str) -> str:
    return "[Quillorbit]\n" + "".join(f"{name}={value}\n" for name, value in values.items())


def settings() -> dict[str, str]:
    """The settings file's values; a value kept in the Secret Service reads as its mark."""
    found = {}
    for line in client.read_settings().splitlines():
        if "=" in line and not line.startswith("["):
            name, value = line.split("=", 1)
            found[name.strip()] = value.strip()
    return found


def authenticated(service: Service, account: str = "viewer", after: int = 0) -> list[dict]:
    """Feed connections that authenticated (an "auth" answer with status true went out), after seq."""
    return [r for r in service.records("feed-out")
            if r["seq"] > after and r["message"].get("type") == "auth" and r["message"].get("status") is True]


def acknowledged(service: Service, program: "Program", text: str, prefix: str) -> dict:
    """Sends comments until the display page acknowledges one, and answers that acknowledgement.

    A display page that has not yet set its onmessage misses what comes before, so the first comments
    after a login can go unseen."""
    for attempt in range(20):
        uuid = f"{prefix}-{attempt}"
        service.inject(text=text, uuid=uuid)
        deadline = time.monotonic() + 1
        while time.monotonic() < deadline:
            acks = [a for a in service.records("ack") if a["uuid"].startswith(prefix + "-")]
            if acks:
                return acks[0]
            time.sleep(0.1)
    console = [m for m in program.console() if m != "[object Object]"]
    raise TimeoutError(f"no acknowledgement; console: {console}")

