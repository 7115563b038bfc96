"""Helpers for end-to-end tests that run on the test desktop (scripts/test-desktop run -- ...).

Everything goes through the desktop's own X tools (xdotool, wmctrl, xprop, xwininfo, xrandr,
ImageMagick), so a test sees the windows as the window manager and the user do. Coordinates are X11
screen coordinates: the screen's top-left corner is 0,0, whichever monitor is primary.
"""

import os
import re
import subprocess
import time
from typing import Callable, NamedTuple, Optional, TypeVar

T = TypeVar("T")


class Rect(NamedTuple):
    x: int
    y: int
    width: int
    height: int

    @property
    def center(self) -> tuple[int, int]:
        return (self.x + self.width // 2, self.y + self.height // 2)

    def contains(self, other: "Rect") -> bool:
        return (self.x <= other.x and self.y <= other.y
                and other.x + other.width <= self.x + self.width
                and other.y + other.height <= self.y + self.height)


class Monitor(NamedTuple):
    name: str
    rect: Rect
    primary: bool


class TrayIcon(NamedTuple):
    window: int
    title: str
    wm_class: tuple[str, str]
    rect: Rect


def state_dir() -> str:
    """The desktop's state directory, where the logs of Xorg, openbox, trayer and the bus are."""
    return os.environ["QUILLORBIT_DESKTOP_STATE"]


def run(*args: str, check: bool = True, timeout: float = 30) -> str:
    """Runs a tool and returns its standard output."""
    result = subprocess.run(args, capture_output=True, text=True, timeout=timeout)
    if check and result.returncode != 0:
        raise RuntimeError(f"{' '.join(args)} exited with {result.returncode}: {result.stderr.strip()}")
    return result.stdout


# How the X tools say that a window they were reading went away: Xlib's report of a failed request
# (BadWindow, BadDrawable; xwininfo writes "Bad Window", "Bad Drawable"), or xwininfo's own check of an id.
_VANISHED = re.compile(r"Bad ?Window|Bad ?Drawable|Bad ?Match|No such window")
# A listing is taken again after 0.02 s, 0.04 s, ... and then every 0.32 s, for about 2 s in all.
_QUERY_ATTEMPTS = 10


class WindowsVanished(RuntimeError):
    """A listing met vanishing windows every time it was taken."""


def query(*args: str, window: Optional[int] = None, check: bool = True,
          attempts: int = _QUERY_ATTEMPTS) -> Optional[str]:
    """Runs an X tool that reads windows, and returns its standard output.

    Windows come and go while a test runs, so one may vanish between being listed and being read.
    With window given, the tool reads that one window, and the answer is None once it is gone. Without,
    the tool lists many, and a listing that met a vanishing window is taken again, attempts times in
    all, before WindowsVanished is raised. Any other failure raises RuntimeError, unless check is
    false (xdotool search exits with 1 when it finds nothing)."""
    for attempt in range(attempts):
        result = subprocess.run(args, capture_output=True, encoding="utf-8", errors="replace", timeout=30)
        if result.returncode == 0 and not _VANISHED.search(result.stderr):
            return result.stdout
        if not _VANISHED.search(result.stderr):
            if not check:
                return result.stdout
            raise RuntimeError(f"{' '.join(args)} exited with {result.returncode}: {result.stderr.strip()}")
        if window is not None and not window_exists(window):
            return None
        if attempt + 1 < attempts:
            time.sleep(min(0.02 * 2 ** attempt, 0.32))
    if window is not None:
        return None
    raise WindowsVanished(f"{' '.join(args)} met vanishing windows {attempts} times: {result.stderr.strip()}")


def window_exists(window: int) -> bool:
    """Whether the window is still there (xdotool's getwindowgeometry fails once it is gone)."""
    return subprocess.run(["xdotool", "getwindowgeometry", str(window)], capture_output=True,
                          timeout=30).returncode == 0


def wait_until(predicate: Callable[[], T], timeout: float = 10.0, interval: float = 0.05,
               message: Optional[str] = None) -> T:
    """Calls predicate until it returns a true value, and returns that value; raises TimeoutError."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise TimeoutError(message or f"condition not met in {timeout}s")
        time.sleep(interval)


def stays_false(predicate: Callable[[], object], timeout: float, message: str, interval: float = 0.05) -> None:
    """Watches, for timeout seconds, for the event that would show a fault, and fails as soon as
    predicate sees it. For a negative check where no later event of the program tells that it is
    done; where one does, wait for that event and check once instead."""
    deadline = time.monotonic() + timeout
    while time.monotonic() <= deadline:
        seen = predicate()
        if seen:
            raise AssertionError(f"{message}: {seen!r}")
        time.sleep(interval)


# --- monitors and screen ------------------------------------------------------------------------

_MONITOR_LINE = re.compile(r"^\s*\d+: \+(\*?)(\S+) (\d+)/\d+x(\d+)/\d+\+(-?\d+)\+(-?\d+)")


def monitors() -> list[Monitor]:
    """The monitors as RandR lists them (xrandr --listmonitors), in its order."""
    found = []
    for line in run("xrandr", "--listmonitors").splitlines():
        match = _MONITOR_LINE.match(line)
        if match:
            primary, name, width, height, x, y = match.groups()
            found.append(Monitor(name, Rect(int(x), int(y), int(width), int(height)), primary == "*"))
    return found


def primary_monitor() -> Optional[Monitor]:
    return next((m for m in monitors() if m.primary), None)


def screen_size() -> tuple[int, int]:
    geometry = window_geometry(root_window())
    return (geometry.width, geometry.height)


# --- windows ------------------------------------------------------------------------------------

def root_window() -> int:
    return int(re.search(r"Window id: (0x[0-9a-f]+)", query("xwininfo", "-root")).group(1), 16)


def find_windows(title: Optional[str] = None, pid: Optional[int] = None,
                 wm_class: Optional[str] = None, visible_only: bool = True) -> list[int]:
    """Windows whose title and WM_CLASS (regular expressions) and _NET_WM_PID all match.

    wm_class matches the instance or the class part of WM_CLASS."""
    args = ["xdotool", "search"]
    if visible_only:
        args.append("--onlyvisible")
    if pid is not None:
        args += ["--pid", str(pid)]
    # xdotool matches one pattern, against the fields its flags name; the class is checked below
    # when a title is given too.
    if title is not None:
        args += ["--name", title]
    elif wm_class is not None:
        args += ["--class", "--classname", wm_class]
    elif pid is None:
        args += ["--name", "^"]
    if pid is not None and (title is not None or wm_class is not None):
        args.insert(2, "--all")
    windows = [int(line) for line in query(*args, check=False).split()]
    if title is not None and wm_class is not None:
        pattern = re.compile(wm_class)
        windows = [w for w in windows
                   if any(pattern.search(part) for part in (window_class(w) or ()))]
    return windows


def wait_for_window(title: Optional[str] = None, pid: Optional[int] = None,
                    wm_class: Optional[str] = None, visible_only: bool = True,
                    timeout: float = 10.0) -> int:
    """The first window find_windows finds, once there is one."""
    found = wait_until(lambda: find_windows(title, pid, wm_class, visible_only), timeout,
                       message=f"no window with title={title!r} pid={pid} class={wm_class!r}")
    return found[0]


class ManagedWindow(NamedTuple):
    window: int
    desktop: int
    pid: int
    rect: Rect
    title: str


def managed_windows() -> list[ManagedWindow]:
    """The windows the window manager manages (wmctrl -lpG), in stacking order.

    rect is as wmctrl reports it, which can be off by the frame; window_geometry is exact."""
    try:
        listing = query("wmctrl", "-lpG", attempts=1)
    except WindowsVanished:
        # The window manager lists windows that are already gone until it has seen them go, and wmctrl
        # gives up on the first of them: read the list window by window, skipping those.
        return _managed_windows_one_by_one()
    found = []
    for line in listing.splitlines():
        parts = line.split(None, 8)
        if len(parts) < 8:
            continue
        window, desktop, pid, x, y, width, height = parts[:7]
        title = parts[8] if len(parts) > 8 else ""
        found.append(ManagedWindow(int(window, 16), int(desktop), int(pid),
                                   Rect(int(x), int(y), int(width), int(height)), title))
    return found


def _managed_windows_one_by_one() -> list[ManagedWindow]:
    listed = window_property(root_window(), "_NET_CLIENT_LIST") or ""
    found = []
    for window in (int(word, 16) for word in re.findall(r"0x[0-9a-f]+", listed)):
        rect = window_geometry(window)
        desktop = window_property(window, "_NET_WM_DESKTOP")
        if rect is None or desktop is None:
            continue
        found.append(ManagedWindow(window, int(desktop), window_pid(window) or 0, rect, window_title(window)))
    return found


def _xwininfo(window: int, *options: str) -> Optional[str]:
    return query("xwininfo", "-id", str(window), *options, window=window)


def window_geometry(window: int) -> Optional[Rect]:
    """The window's absolute position on the screen and its size, frame not included; None once it is
    gone."""
    info = _xwininfo(window)
    if info is None:
        return None

    def field(name: str) -> int:
        return int(re.search(rf"{name}:\s+(-?\d+)", info).group(1))
    return Rect(field("Absolute upper-left X"), field("Absolute upper-left Y"),
                field("Width"), field("Height"))


def is_viewable(window: int) -> bool:
    return "Map State: IsViewable" in (_xwininfo(window) or "")


def window_parent(window: int) -> Optional[int]:
    """The window's parent: the root, or the window manager's frame once it manages the window."""
    tree = _xwininfo(window, "-tree")
    match = tree and re.search(r"Parent window id: (0x[0-9a-f]+)", tree)
    return int(match.group(1), 16) if match else None


def window_property(window: int, name: str) -> Optional[str]:
    """The text of property name as xprop prints it after '=', or None when it is not set or the
    window is gone."""
    output = query("xprop", "-id", str(window), name, window=window, check=False) or ""
    # "NAME(TYPE) = value", or "NAME(TYPE): text" for window ids and some others.
    match = re.match(rf"{re.escape(name)}\([^)]*\)(?: = |: )(.*)", output.strip(), re.S)
    return match.group(1) if match else None


def _atoms(window: int, name: str) -> list[str]:
    value = window_property(window, name)
    return [atom.strip() for atom in value.split(",") if atom.strip()] if value else []


def window_state(window: int) -> set[str]:
    """The _NET_WM_STATE atoms, such as _NET_WM_STATE_ABOVE or _NET_WM_STATE_SKIP_TASKBAR."""
    return set(_atoms(window, "_NET_WM_STATE"))


def window_types(window: int) -> list[str]:
    """The _NET_WM_WINDOW_TYPE atoms, such as _NET_WM_WINDOW_TYPE_UTILITY."""
    return _atoms(window, "_NET_WM_WINDOW_TYPE")


def window_class(window: int) -> Optional[tuple[str, str]]:
    """WM_CLASS as (instance, class)."""
    value = window_property(window, "WM_CLASS")
    if value is None:
        return None
    parts = re.findall(r'"((?:[^"\\]|\\.)*)"', value)
    return (parts[0], parts[1]) if len(parts) >= 2 else None


def window_title(window: int) -> str:
    """_NET_WM_NAME, or WM_NAME when that is missing; empty once the window is gone."""
    return (query("xdotool", "getwindowname", str(window), window=window, check=False) or "").rstrip("\n")


def window_pid(window: int) -> Optional[int]:
    value = window_property(window, "_NET_WM_PID")
    return int(value) if value and value.isdigit() else None


def close_window(window: int) -> None:
    """Asks the window to close as its title bar's close button does (_NET_CLOSE_WINDOW)."""
    run("wmctrl", "-i", "-c", hex(window))


def activate_window(window: int) -> None:
    run("xdotool", "windowactivate", "--sync", str(window))


# --- input --------------------------------------------------------------------------------------

def move_pointer(x: int, y: int) -> None:
    # mousemove --sync waits for the pointer to move, which never comes when it is there already.
    if pointer_position() != (x, y):
        run("xdotool", "mousemove", "--sync", str(x), str(y))


def pointer_position() -> tuple[int, int]:
    output = run("xdotool", "getmouselocation", "--shell")
    values = dict(line.split("=", 1) for line in output.split())
    return (int(values["X"]), int(values["Y"]))


def click(x: int, y: int, button: int = 1, repeat: int = 1, delay_ms: int = 80) -> None:
    """Moves the pointer to x, y and clicks button repeat times, delay_ms apart."""
    move_pointer(x, y)
    run("xdotool", "click", "--repeat", str(repeat), "--delay", str(delay_ms), str(button))


def double_click(x: int, y: int, button: int = 1) -> None:
    click(x, y, button, repeat=2)


def key(*keys: str, delay_ms: int = 50) -> None:
    """Presses keys in turn, in xdotool's names: "Down", "Return", "ctrl+w", "Escape"."""
    run("xdotool", "key", "--delay", str(delay_ms), *keys)


def type_text(text: str, delay_ms: int = 20) -> None:
    run("xdotool", "type", "--delay", str(delay_ms), text)


# --- screenshots --------------------------------------------------------------------------------

def screenshot(path: str, window: Optional[int] = None) -> str:
    """Saves the whole screen (or one window) as an image file and returns its path."""
    run("import", "-window", "root" if window is None else str(window), path)
    return path


def screen_area(rect: Rect) -> bytes:
    """The 8-bit red, green and blue of every pixel of a part of the screen, row by row."""
    result = subprocess.run(["import", "-window", "root", "-crop", f"{rect.width}x{rect.height}+{rect.x}+{rect.y}",
                             "-depth", "8", "rgb:-"], capture_output=True, timeout=30)
    if result.returncode != 0:
        raise RuntimeError(f"import exited with {result.returncode}: {result.stderr.decode(errors='replace')}")
    return result.stdout


def shows_caret(rect: Rect, height: int = 13) -> bool:
    """Whether a text caret is in the part of the screen: a dark column at least height pixels tall,
    taller than the letters of a 12px font. A blinking caret shows only part of the time."""
    pixels = screen_area(rect)
    for column in range(rect.width):
        run = 0
        for row in range(rect.height):
            offset = (row * rect.width + column) * 3
            run = run + 1 if sum(pixels[offset:offset + 3]) < 3 * 160 else 0
            if run >= height:
                return True
    return False


def _dark_columns(rect: Rect) -> list[int]:
    """For each column of a part of the screen, how many of its pixels are dark."""
    pixels = screen_area(rect)
    return [sum(1 for row in range(rect.height)
                if sum(pixels[(row * rect.width + column) * 3:(row * rect.width + column) * 3 + 3]) < 3 * 160)
            for column in range(rect.width)]


def dots(rect: Rect, tallest: int = 5) -> int:
    """How many dots (the bullets of a password box) are in the part of the screen: groups of dark
    columns no taller than tallest pixels, which leaves out letters and the caret."""
    count = 0
    group = []
    for dark in _dark_columns(rect) + [0]:
        if dark:
            group.append(dark)
            continue
        if group and max(group) <= tallest:
            count += 1
        group = []
    return count


def image_size(path: str) -> tuple[int, int]:
    width, height = run("identify", "-format", "%w %h", path).split()
    return (int(width), int(height))


def pixel(path: str, x: int, y: int) -> tuple[int, int, int]:
    """The 8-bit red, green and blue of one pixel of an image file."""
    output = run("convert", path, "-crop", f"1x1+{x}+{y}", "+repage", "-depth", "8",
                 "-format", "%[fx:int(255*r)] %[fx:int(255*g)] %[fx:int(255*b)]", "info:")
    red, green, blue = output.split()
    return (int(red), int(green), int(blue))


# --- notification area --------------------------------------------------------------------------

_TREE_LINE = re.compile(
    r"^(\s*)(0x[0-9a-f]+) (?:\"(.*)\"|\(has no name\)): \((.*)\)\s+(\d+)x(\d+)\+-?\d+\+-?\d+"
    r"\s+\+(-?\d+)\+(-?\d+)")


def _window_tree() -> list[tuple[int, int, str, tuple[str, ...], Rect]]:
    """(depth, window, title, WM_CLASS, absolute rect) for every window, in xwininfo's order."""
    nodes = []
    for line in query("xwininfo", "-root", "-tree").splitlines():
        match = _TREE_LINE.match(line)
        if match:
            indent, window, title, classes, width, height, x, y = match.groups()
            nodes.append((len(indent), int(window, 16), title or "",
                          tuple(re.findall(r'"([^"]*)"', classes)),
                          Rect(int(x), int(y), int(width), int(height))))
    return nodes


def tray_window() -> Optional[tuple[int, Rect]]:
    """trayer's panel window and where it is, or None when there is no notification area."""
    for depth, window, title, classes, rect in _window_tree():
        if classes == ("panel", "trayer"):
            return (window, rect)
    return None


def tray_icons() -> list[TrayIcon]:
    """The icons embedded in trayer: each icon's own window, its title, class and rectangle."""
    nodes = _window_tree()
    icons = []
    for index, (depth, window, title, classes, rect) in enumerate(nodes):
        if classes != ("panel", "trayer"):
            continue
        # xwininfo indents each level by three: the panel holds one socket an icon, the socket
        # holds the icon's own window.
        for child_depth, child, child_title, child_classes, child_rect in nodes[index + 1:]:
            if child_depth <= depth:
                break
            if child_depth == depth + 6:
                wm_class = (child_classes + ("", ""))[:2]
                icons.append(TrayIcon(child, child_title, wm_class, child_rect))
    return icons


def wait_for_tray_icon(wm_class: Optional[str] = None, timeout: float = 10.0) -> TrayIcon:
    """The first tray icon (whose WM_CLASS instance or class is wm_class), once it is embedded."""
    def find():
        return [icon for icon in tray_icons()
                if wm_class is None or wm_class in icon.wm_class]
    return wait_until(find, timeout, message=f"no tray icon of class {wm_class!r}")[0]
