"""Starting and watching the real program inside a test desktop."""

import os
import signal
import subprocess
import tempfile
from typing import Optional

import desktop
import processes

LOGIN_TITLE = "Quillorbit-登录"


def binary() -> str:
    return os.environ["QUILLORBIT_BIN"]


def settings_path() -> str:
    return os.path.join(os.environ["XDG_CONFIG_HOME"], "quillorbit", "settings.ini")


def write_settings(text: str) -> None:
    os.makedirs(os.path.dirname(settings_path()), exist_ok=True)
    with open(settings_path(), "w", encoding="utf-8") as f:
        f.write(text)


def read_settings() -> str:
    try:
        with open(settings_path(), encoding="utf-8") as f:
            return f.read()
    except FileNotFoundError:
        return ""


def pages_dir(**pages: str) -> str:
    """A folder of page files that replace the built-in ones (names like login_html -> login.html)."""
    folder = tempfile.mkdtemp(prefix="quillorbit-pages-")
    for name, text in pages.items():
        with open(os.path.join(folder, name.replace("_", ".")), "w", encoding="utf-8") as f:
            f.write(text)
    return folder


def _runs_in_this_desktop(pid: int) -> bool:
    """Whether the process was started with this desktop's runtime directory, where the program keeps
    its single-instance lock (quillorbit/Quillorbit.lock): a process of another desktop, or the
    developer's own, has another."""
    return processes.environment_has(pid, "XDG_RUNTIME_DIR=" + os.environ["XDG_RUNTIME_DIR"])


def running_instances() -> list[int]:
    """Pids of the running programs of this desktop started from the binary under test, however they
    were started (by a test, or by the program itself when it starts anew)."""
    exe = os.path.realpath(binary())
    return sorted(pid for pid in processes.all_pids()
                  if processes.executable(pid) == exe and _runs_in_this_desktop(pid) and processes.is_alive(pid))


class Client:
    """One run of the program; its standard error is kept in a file."""

    # Every run a test started, so that stop_every_instance ends also those of another binary.
    started: list["Client"] = []

    def __init__(self, env: Optional[dict] = None, exe: Optional[str] = None):
        self.stderr_path = tempfile.mktemp(prefix="quillorbit-stderr-")
        self._stderr = open(self.stderr_path, "wb")
        full_env = dict(os.environ)
        full_env.update(env or {})
        self.process = subprocess.Popen([exe or binary()], env=full_env, stdout=subprocess.DEVNULL, stderr=self._stderr)
        Client.started.append(self)

    @property
    def pid(self) -> int:
        return self.process.pid

    def stderr(self) -> str:
        self._stderr.flush()
        with open(self.stderr_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def login_window(self, timeout: float = 60) -> int:
        try:
            return desktop.wait_for_window(title=LOGIN_TITLE, pid=self.pid, timeout=timeout)
        except TimeoutError as error:
            # Why the window never came is in what the program wrote.
            state = "running" if self.process.poll() is None else f"ended with {self.process.returncode}"
            raise TimeoutError(f"{error}; the program is {state}; its standard error ends with:\n"
                               + self.stderr()[-3000:]) from None

    def wait(self, timeout: float = 60) -> int:
        """The exit code, once the program has ended (its windows and web process go first, which takes
        a while on a busy machine)."""
        return self.process.wait(timeout=timeout)

    def stop(self) -> None:
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self._stderr.close()


def stop_every_instance() -> None:
    """Ends every program of this desktop: those the tests started and those that started themselves.
    Programs of other desktops on the machine are left alone."""
    for run in Client.started:
        run.stop()
    Client.started.clear()
    for pid in running_instances():
        try:
            os.kill(pid, signal.SIGTERM)
        except OSError:
            pass
    desktop.wait_until(lambda: not running_instances(), timeout=10,
                       message=f"instances still running: {running_instances()}")


def tray_icon() -> desktop.TrayIcon:
    return desktop.wait_for_tray_icon(wm_class="quillorbit")


def tray_menu_open() -> bool:
    """Whether the program's menu (of the notification icon) is on screen."""
    return any("_NET_WM_WINDOW_TYPE_POPUP_MENU" in desktop.window_types(window)
               for window in desktop.find_windows(wm_class="^quillorbit$"))


def wait_for_tray_menu(shown: bool = True) -> None:
    desktop.wait_until(lambda: tray_menu_open() == shown, timeout=10,
                       message="the menu is not shown" if shown else "the menu stays")


def open_tray_menu() -> None:
    icon = tray_icon()
    x, y = icon.rect.center
    desktop.click(x, y, button=3)
    # Keys go to the menu once it has the keyboard, which it takes as it maps.
    wait_for_tray_menu()


def choose_tray_menu_item(index: int) -> None:
    """Opens the icon's menu and picks its item index (0: show, 1: log in again, 2: quit)."""
    open_tray_menu()
    desktop.key(*(["Down"] * (index + 1)), "Return")


class PageServer:
    """A loopback HTTP server for test pages: GET serves the given files, POST /echo answers
    {"ok": true} (with set_cookie as its Set-Cookie, if given) without any access-control header, as the
    service does. Every request's method, path and headers are kept in requests; files may change
    while it runs."""

    def __init__(self, files: dict[str, str], set_cookie: Optional[str] = None):
        import http.server
        import threading

        pages = self.files = dict(files)
        requests = self.requests = []

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def _answer(self, status, body, content_type, cookie=None):
                requests.append((self.command, self.path, dict(self.headers)))
                data = body.encode("utf-8")
                self.send_response(status)
                if cookie:
                    self.send_header("Set-Cookie", cookie)
                self.send_header("Content-Type", content_type)
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

            def do_GET(self):
                path = self.path.split("?")[0]
                if path in pages:
                    self._answer(200, pages[path], "text/html; charset=utf-8")
                else:
                    self._answer(404, "not found", "text/plain")

            def do_POST(self):
                length = int(self.headers.get("Content-Length") or 0)
                self.rfile.read(length)
                self._answer(200, '{"ok": true}', "application/json", set_cookie)

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    @property
    def host(self) -> str:
        return f"127.0.0.1:{self.port}"

    def close(self) -> None:
        self.server.shutdown()
        self.server.server_close()


def console_messages(stderr: str, prefix: str = "T ") -> list[str]:
    """The console messages of the pages that begin with prefix, without the line's frame."""
    found = []
    for line in stderr.splitlines():
        start = line.find("] ")
        end = line.rfind(" in ")
        if line.startswith("[") and start > 0 and end > start:
            message = line[start + 2:end]
            if message.startswith(prefix):
                found.append(message[len(prefix):])
    return found
