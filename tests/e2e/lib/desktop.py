"""Helpers for end-to-end tests that run on the test desktop (scripts/test-desktop run -- ...).

They ask the X server directly, through python-xlib, on one connection per process: listings,
geometry, properties, the stacking order, RandR's monitors, screenshots, and input through XTEST. A
window that goes while it is read is an X error, BadWindow or BadDrawable, and _gone() turns that into
"gone" (None, False, an empty answer) in one place; no other error is forgiven. Coordinates are X11
screen coordinates: the screen's top-left corner is 0,0, whichever monitor is primary.
"""

import contextlib
import os
import re
import struct
import subprocess
import sys
import threading
import time
import zlib
from typing import Callable, Iterator, NamedTuple, Optional, TypeVar

# The process helpers shared with scripts/test-desktop live beside it.
sys.path.append(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts", "lib"))

from Xlib import X, XK, Xatom, error as xerror
from Xlib.display import Display
from Xlib.ext import randr, xtest  # noqa: F401  (registers the extensions' methods)
from Xlib.protocol import event as xevent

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


# --- the connection -----------------------------------------------------------------------------

_connection: Optional[Display] = None
_connection_pid = 0
_connection_lock = threading.Lock()
# Held around each step that takes several requests of its own (input, the keyboard map).
_input_lock = threading.RLock()


def display() -> Display:
    """This process's connection to the desktop's X server (opened on first use)."""
    global _connection, _connection_pid
    with _connection_lock:
        if _connection is None or _connection_pid != os.getpid():
            _connection = Display()
            # Requests without a reply report errors later; those of a window that went are "gone" as
            # well, and any other is a fault of the harness that must show.
            _connection.set_error_handler(_asynchronous_error)
            _connection_pid = os.getpid()
        return _connection


# The errors reported later that were not of a window gone, for the harness's own checks.
unexpected_errors: list = []


def _asynchronous_error(err, request=None) -> None:
    if not isinstance(err, _GONE):
        unexpected_errors.append(err)
        sys.stderr.write(f"desktop: X error {err}\n")


# The errors of a request naming a window or drawable that no longer exists.
_GONE = (xerror.BadWindow, xerror.BadDrawable)


class Gone(Exception):
    """The window a step read went away while it was read."""


@contextlib.contextmanager
def _gone() -> Iterator[None]:
    """The one place where the X errors of a vanished window become "gone" (Gone)."""
    try:
        yield
    except _GONE as err:
        raise Gone(str(err)) from None


def _read(read: Callable[[], T], default=None):
    """read()'s value, or default once the window it reads is gone."""
    try:
        with _gone():
            return read()
    except Gone:
        return default


def _window(window: int):
    return display().create_resource_object("window", window)


def sync() -> None:
    """Waits until the X server has handled every request sent so far."""
    display().sync()


_atom_names: dict[int, str] = {}


def atom(name: str) -> int:
    return display().intern_atom(name)


def atom_name(value: int) -> str:
    name = _atom_names.get(value)
    if name is None:
        name = _atom_names[value] = display().get_atom_name(value)
    return name


# --- kept for tests that run the text tools themselves ------------------------------------------

# How the X tools say that a window they were reading went away: Xlib's report of a failed request
# (BadWindow, BadDrawable; xwininfo writes "Bad Window", "Bad Drawable"), or xwininfo's own check of an id.
_VANISHED = re.compile(r"Bad ?Window|Bad ?Drawable|Bad ?Match|No such window|Can't get translated coordinates")
_QUERY_ATTEMPTS = 10


class WindowsVanished(RuntimeError):
    """A tool's listing met vanishing windows every time it was taken."""


def query(*args: str, window: Optional[int] = None, check: bool = True,
          attempts: int = _QUERY_ATTEMPTS) -> Optional[str]:
    """Runs an X tool that reads windows, for a test that checks the tool's own view, and returns its
    standard output. With window given, the answer is None once that window is gone; a listing that met
    a vanishing window is taken again, attempts times in all, before WindowsVanished is raised. Any
    other failure raises RuntimeError, unless check is false."""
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


# --- monitors and screen ------------------------------------------------------------------------

def monitors() -> list[Monitor]:
    """The monitors as RandR lists them (the order of xrandr --listmonitors: the primary first)."""
    reply = root().xrandr_get_monitors(is_active=True)
    return [Monitor(atom_name(m.name), Rect(m.x, m.y, m.width_in_pixels, m.height_in_pixels), bool(m.primary))
            for m in reply.monitors]


def primary_monitor() -> Optional[Monitor]:
    return next((m for m in monitors() if m.primary), None)


def screen_size() -> tuple[int, int]:
    # The root's size now: the connection's setup tells the size at connection time only.
    geometry = root().get_geometry()
    return (geometry.width, geometry.height)


# --- windows ------------------------------------------------------------------------------------

def root():
    return display().screen().root


def root_window() -> int:
    return root().id


def window_exists(window: int) -> bool:
    return _read(lambda: _window(window).get_geometry() is not None, False)


def _children(window: int) -> list[int]:
    """The window's children, bottom first; empty once it is gone."""
    return _read(lambda: [child.id for child in _window(window).query_tree().children], [])


def _tree(top: Optional[int] = None, viewable_only: bool = False) -> list[int]:
    """Every window below top (the root), level by level under each window, as xdotool search walks:
    all children of a window, then the windows below each child in turn. With viewable_only, only the
    viewable ones (no window below one that is not viewable is)."""
    found = []

    def walk(window):
        children = _children(window)
        if viewable_only:
            children = [child for child in children if is_viewable(child)]
        found.extend(children)
        for child in children:
            walk(child)
    walk(root_window() if top is None else top)
    return found


def _raw_property(window: int, name: str) -> Optional[tuple[int, int, object]]:
    """(type, format, values) of a property; None when it is not set. Raises Gone."""
    with _gone():
        reply = _window(window).get_full_property(atom(name), X.AnyPropertyType)
    if reply is None or reply.property_type == X.NONE:
        return None
    return (reply.property_type, reply.format, reply.value)


def _strings(value) -> list[str]:
    data = value if isinstance(value, bytes) else str(value).encode()
    return [part.decode("utf-8", "replace") for part in data.split(b"\0")]


def _property(window: int, name: str):
    """The property's values, or None when it is not set or the window is gone."""
    try:
        raw = _raw_property(window, name)
    except Gone:
        return None
    return None if raw is None else raw[2]


def property_values(window: int, name: str) -> Optional[list[int]]:
    """The 32-bit values of a property (cardinals, window ids, atoms), or None when it is not set or the
    window is gone."""
    value = _property(window, name)
    return None if value is None or isinstance(value, (bytes, str)) else list(value)


def window_property(window: int, name: str) -> Optional[str]:
    """The text of property name as xprop prints it after '=' (or after ':' for window ids), or None
    when it is not set or the window is gone: cardinals "1, 2", atoms by name "A, B", window ids
    "window id # 0x1, 0x2", strings quoted '"a", "b"'."""
    try:
        raw = _raw_property(window, name)
    except Gone:
        return None
    if raw is None:
        return None
    kind, form, value = raw
    if form == 8:
        if kind in (Xatom.STRING, atom("UTF8_STRING")):
            parts = _strings(value)
            if len(parts) > 1 and parts[-1] == "":
                parts.pop()
            return ", ".join('"' + p.replace("\\", "\\\\").replace('"', '\\"') + '"' for p in parts)
        return ", ".join(str(b) for b in (value if isinstance(value, bytes) else str(value).encode()))
    values = list(value)
    if name == "_NET_WM_ICON":
        # xprop draws each icon after its size; the sizes are what a test reads.
        return "".join(f"\tIcon ({width} x {height}):\n" for width, height in _icon_sizes(values))
    if kind == Xatom.ATOM:
        return ", ".join(_read(lambda: atom_name(v), str(v)) if v else "None" for v in values)
    if kind == Xatom.WINDOW:
        return "window id # " + ", ".join(hex(v) for v in values)
    if kind == Xatom.INTEGER:
        return ", ".join(str(v - (1 << form) if v >= 1 << (form - 1) else v) for v in values)
    return ", ".join(str(v) for v in values)


def _icon_sizes(values: list[int]) -> list[tuple[int, int]]:
    sizes = []
    at = 0
    while at + 2 <= len(values):
        width, height = values[at], values[at + 1]
        sizes.append((width, height))
        at += 2 + width * height
    return sizes


def window_icon_sizes(window: int) -> list[tuple[int, int]]:
    """The (width, height) of each icon of _NET_WM_ICON; empty when there is none or the window is gone."""
    return _icon_sizes(property_values(window, "_NET_WM_ICON") or [])


def _atom_list(window: int, name: str) -> list[str]:
    values = property_values(window, name) or []
    return [atom_name(v) for v in values if v]


def window_state(window: int) -> set[str]:
    """The _NET_WM_STATE atoms, such as _NET_WM_STATE_ABOVE or _NET_WM_STATE_SKIP_TASKBAR."""
    return set(_atom_list(window, "_NET_WM_STATE"))


def window_types(window: int) -> list[str]:
    """The _NET_WM_WINDOW_TYPE atoms, such as _NET_WM_WINDOW_TYPE_UTILITY."""
    return _atom_list(window, "_NET_WM_WINDOW_TYPE")


def window_class(window: int) -> Optional[tuple[str, str]]:
    """WM_CLASS as (instance, class)."""
    value = _property(window, "WM_CLASS")
    if value is None:
        return None
    parts = _strings(value)
    return (parts[0], parts[1]) if len(parts) >= 2 else None


def window_title(window: int) -> str:
    """_NET_WM_NAME, or WM_NAME when that is missing; empty once the window is gone."""
    for name in ("_NET_WM_NAME", "WM_NAME"):
        value = _property(window, name)
        if value is not None:
            return _strings(value)[0]
    return ""


def _search_name(window: int) -> str:
    """The name a title is matched against, as xdotool search does: WM_NAME alone, and empty for a
    window without one (a tray icon's window has only _NET_WM_NAME)."""
    try:
        raw = _raw_property(window, "WM_NAME")
    except Gone:
        return ""
    if raw is None:
        return ""
    kind, _, value = raw
    data = value if isinstance(value, bytes) else str(value).encode()
    if kind == atom("UTF8_STRING"):
        return data.decode("utf-8", "replace")
    if kind == Xatom.STRING:
        return data.decode("latin-1")
    # Compound text, which toolkits write for names beyond Latin-1, next to the same _NET_WM_NAME.
    return window_title(window)


def window_pid(window: int) -> Optional[int]:
    values = property_values(window, "_NET_WM_PID")
    return values[0] if values else None


def window_geometry(window: int) -> Optional[Rect]:
    """The window's absolute position on the screen and its size, frame not included; None once it is
    gone."""
    def read():
        handle = _window(window)
        geometry = handle.get_geometry()
        at = root().translate_coords(handle, -geometry.border_width, -geometry.border_width)
        return Rect(at.x, at.y, geometry.width, geometry.height)
    return _read(read)


def is_viewable(window: int) -> bool:
    return _read(lambda: _window(window).get_attributes().map_state == X.IsViewable, False)


def window_parent(window: int) -> Optional[int]:
    """The window's parent: the root, or the window manager's frame once it manages the window."""
    return _read(lambda: _window(window).query_tree().parent.id)


def stacking_order() -> list[int]:
    """The managed windows bottom to top, as the window manager keeps them (_NET_CLIENT_LIST_STACKING)."""
    return property_values(root_window(), "_NET_CLIENT_LIST_STACKING") or []


def find_windows(title: Optional[str] = None, pid: Optional[int] = None,
                 wm_class: Optional[str] = None, visible_only: bool = True) -> list[int]:
    """Windows whose title (WM_NAME) and WM_CLASS (regular expressions, case ignored) and _NET_WM_PID
    all match, in the order of the window tree, as xdotool search finds them. wm_class matches the
    instance or the class part of WM_CLASS."""
    title_pattern = re.compile(title, re.I) if title is not None else None
    class_pattern = re.compile(wm_class, re.I) if wm_class is not None else None
    found = []
    for window in _tree(viewable_only=visible_only):
        if pid is not None and window_pid(window) != pid:
            continue
        if title_pattern and not title_pattern.search(_search_name(window)):
            continue
        if class_pattern and not any(class_pattern.search(part) for part in (window_class(window) or ())):
            continue
        found.append(window)
    return found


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
    """The windows the window manager manages (_NET_CLIENT_LIST), in the order it lists them; those that
    go while they are read are left out. rect is window_geometry's."""
    found = []
    for window in property_values(root_window(), "_NET_CLIENT_LIST") or []:
        desktop_values = property_values(window, "_NET_WM_DESKTOP")
        rect = window_geometry(window)
        if rect is None:
            continue
        number = desktop_values[0] if desktop_values else 0xFFFFFFFF
        found.append(ManagedWindow(window, number - (1 << 32) if number >= 1 << 31 else number,
                                   window_pid(window) or 0, rect, window_title(window)))
    return found


def _client_message(window: int, name: str, data: list[int]) -> None:
    """Sends a message to the window manager about window, as pagers do."""
    message = xevent.ClientMessage(window=_window(window), client_type=atom(name),
                                   data=(32, (data + [0] * 5)[:5]))
    root().send_event(message, event_mask=X.SubstructureRedirectMask | X.SubstructureNotifyMask)
    sync()


def close_window(window: int) -> None:
    """Asks the window to close as its title bar's close button does (_NET_CLOSE_WINDOW)."""
    _client_message(window, "_NET_CLOSE_WINDOW", [X.CurrentTime, 2])


def activate_window(window: int, timeout: float = 30) -> None:
    """Asks the window manager to activate the window, as a pager does, until it is the active window.
    The request is sent again now and then: the window manager passes over one that comes while it is
    still taking the window on."""
    deadline = time.monotonic() + timeout
    while True:
        _client_message(window, "_NET_ACTIVE_WINDOW", [2, X.CurrentTime, 0])
        asked = time.monotonic()
        while time.monotonic() - asked < 0.5:
            if window in (property_values(root_window(), "_NET_ACTIVE_WINDOW") or []):
                return
            if time.monotonic() > deadline:
                raise TimeoutError(f"window {window:#x} is not activated")
            time.sleep(0.02)


def unmap_window(window: int, timeout: float = 30) -> None:
    """Unmaps the window and waits until it is; nothing to do once it is gone."""
    try:
        with _gone():
            _window(window).unmap()
            sync()
    except Gone:
        return
    wait_until(lambda: _read(lambda: _window(window).get_attributes().map_state == X.IsUnmapped, True), timeout,
               interval=0.02, message=f"window {window:#x} stays mapped")


# --- input --------------------------------------------------------------------------------------

def _fake(event_type: int, detail: int = 0, x: int = 0, y: int = 0) -> None:
    display().xtest_fake_input(event_type, detail, root=root_window() if event_type == X.MotionNotify else X.NONE,
                     x=x, y=y)
    # Once the server has handled the request, the event is in every client's queue as the user's own.
    sync()


def move_pointer(x: int, y: int) -> None:
    with _input_lock:
        _fake(X.MotionNotify, 0, x, y)


def pointer_position() -> tuple[int, int]:
    reply = root().query_pointer()
    return (reply.root_x, reply.root_y)


def mouse_down(button: int = 1) -> None:
    with _input_lock:
        _fake(X.ButtonPress, button)


def mouse_up(button: int = 1) -> None:
    with _input_lock:
        _fake(X.ButtonRelease, button)


# Between a button's press and its release, as a hand takes.
_PRESS_SECONDS = 0.012


def click(x: int, y: int, button: int = 1, repeat: int = 1, delay_ms: int = 80) -> None:
    """Moves the pointer to x, y and clicks button repeat times, delay_ms apart."""
    with _input_lock:
        move_pointer(x, y)
        for index in range(repeat):
            if index:
                time.sleep(delay_ms / 1000)
            _fake(X.ButtonPress, button)
            time.sleep(_PRESS_SECONDS)
            _fake(X.ButtonRelease, button)


def double_click(x: int, y: int, button: int = 1) -> None:
    click(x, y, button, repeat=2)


_MODIFIERS = {"ctrl": "Control_L", "control": "Control_L", "alt": "Alt_L", "shift": "Shift_L",
              "super": "Super_L", "meta": "Meta_L"}


def _keysym(name: str) -> int:
    keysym = XK.string_to_keysym(_MODIFIERS.get(name.lower(), name))
    if not keysym and len(name) == 1:
        keysym = _char_keysym(name)
    if not keysym:
        raise ValueError(f"no key named {name!r}")
    return keysym


def _char_keysym(char: str) -> int:
    code = ord(char)
    if char == "\n":
        return XK.string_to_keysym("Return")
    if char == "\t":
        return XK.string_to_keysym("Tab")
    return code if 0x20 <= code <= 0x7e or 0xa0 <= code <= 0xff else 0x01000000 | code


def _keycode(keysym: int) -> tuple[int, bool]:
    """A keycode that gives keysym, and whether Shift must be held for it. A keysym no key gives is put
    on a key that gives nothing, until the next such keysym."""
    for keycode, index in display().keysym_to_keycodes(keysym):
        if index in (0, 1):
            return keycode, index == 1
    return _spare_key(keysym), False


_spare: Optional[int] = None


def _spare_key(keysym: int) -> int:
    global _spare
    connection = display()
    if _spare is None:
        first = connection.display.info.min_keycode
        count = connection.display.info.max_keycode - first + 1
        mapping = connection.get_keyboard_mapping(first, count)
        empty = [first + i for i, syms in enumerate(mapping) if not any(syms)]
        if not empty:
            raise RuntimeError("no free key to type a character the keyboard lacks")
        _spare = empty[-1]
    connection.change_keyboard_mapping(_spare, [(keysym, keysym)])
    sync()
    # Clients re-read the map when told it changed; give them the time before the key comes.
    time.sleep(0.05)
    return _spare


def _press_keys(keysyms: list[int], delay: float) -> None:
    shift = display().keysym_to_keycode(XK.string_to_keysym("Shift_L"))
    pressed = []
    for keysym in keysyms:
        keycode, shifted = _keycode(keysym)
        if shifted and shift not in pressed:
            _fake(X.KeyPress, shift)
            pressed.append(shift)
        _fake(X.KeyPress, keycode)
        pressed.append(keycode)
    time.sleep(delay)
    for keycode in reversed(pressed):
        _fake(X.KeyRelease, keycode)
    time.sleep(delay)


def key(*keys: str, delay_ms: int = 50) -> None:
    """Presses keys in turn, in xdotool's names: "Down", "Return", "ctrl+w", "Escape"."""
    with _input_lock:
        for combination in keys:
            _press_keys([_keysym(part) for part in combination.split("+")], delay_ms / 2000)


def type_text(text: str, delay_ms: int = 20) -> None:
    with _input_lock:
        for char in text:
            _press_keys([_char_keysym(char)], delay_ms / 2000)


# --- screenshots --------------------------------------------------------------------------------

def _pixels(window: int, rect: Rect) -> bytes:
    """The 8-bit red, green and blue of every pixel of rect of a window (or the root), row by row."""
    handle = _window(window)
    # In strips of about 256 KiB: python-xlib gathers a reply in time that grows with its square.
    rows = max(1, (1 << 18) // (4 * rect.width))
    strips = []
    for top in range(rect.y, rect.y + rect.height, rows):
        image = handle.get_image(rect.x, top, rect.width, min(rows, rect.y + rect.height - top), X.ZPixmap,
                                 0xFFFFFFFF)
        strips.append(image.data if isinstance(image.data, bytes) else bytes(image.data, "latin-1"))
    data = b"".join(strips)
    # Depth 24 in 32 bits a pixel, least significant byte first: blue, green, red, unused.
    out = bytearray(rect.width * rect.height * 3)
    out[0::3] = data[2::4]
    out[1::3] = data[1::4]
    out[2::3] = data[0::4]
    return bytes(out)


def _write_png(path: str, width: int, height: int, rgb: bytes) -> None:
    stride = width * 3
    raw = b"".join(b"\0" + rgb[row * stride:(row + 1) * stride] for row in range(height))

    def chunk(kind: bytes, body: bytes) -> bytes:
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw, 1)) + chunk(b"IEND", b""))


def screenshot(path: str, window: Optional[int] = None) -> str:
    """Saves the whole screen (or one window) as a PNG file and returns its path."""
    if window is None:
        width, height = screen_size()
        target = root_window()
    else:
        geometry = _window(window).get_geometry()
        width, height, target = geometry.width, geometry.height, window
    _write_png(path, width, height, _pixels(target, Rect(0, 0, width, height)))
    return path


def screen_area(rect: Rect) -> bytes:
    """The 8-bit red, green and blue of every pixel of a part of the screen, row by row."""
    return _pixels(root_window(), rect)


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

def tray_window() -> Optional[tuple[int, Rect]]:
    """trayer's panel window and where it is, or None when there is no notification area."""
    for window in _tree():
        if window_class(window) == ("panel", "trayer"):
            rect = window_geometry(window)
            if rect is not None:
                return (window, rect)
    return None


def tray_icons() -> list[TrayIcon]:
    """The icons embedded in trayer: each icon's own window, its title, class and rectangle. The panel
    holds one socket an icon, and the socket holds the icon's own window."""
    icons = []
    for window in _tree():
        if window_class(window) != ("panel", "trayer"):
            continue
        for socket in _children(window):
            for child in _children(socket):
                rect = window_geometry(child)
                if rect is None:
                    continue
                wm_class = window_class(child) or ("", "")
                icons.append(TrayIcon(child, window_title(child), wm_class, rect))
    return icons


def wait_for_tray_icon(wm_class: Optional[str] = None, timeout: float = 10.0) -> TrayIcon:
    """The first tray icon (whose WM_CLASS instance or class is wm_class), once it is embedded."""
    def find():
        return [icon for icon in tray_icons()
                if wm_class is None or wm_class in icon.wm_class]
    return wait_until(find, timeout, message=f"no tray icon of class {wm_class!r}")[0]
