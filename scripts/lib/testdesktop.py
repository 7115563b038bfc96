"""A private X11 desktop for tests and for trying the program by hand: Xorg with the dummy driver and
any monitor layout, openbox, trayer, optionally xcompmgr, and a D-Bus session whose Secret Service
(gnome-keyring) is unlocked. Every desktop gets fresh XDG directories, so runs never share state.

  test-desktop run [OPTIONS] -- COMMAND [ARGS...]
      Starts a desktop, runs COMMAND in it, stops everything and exits with COMMAND's exit code.
  test-desktop start [OPTIONS]
      Starts a desktop that keeps running and prints `export` lines for its environment:
      eval "$(scripts/test-desktop start --monitor 1920x1080+0+0:primary)"
  test-desktop stop [STATE_DIR]
      Stops the desktop of STATE_DIR (default: $QUILLORBIT_DESKTOP_STATE) and all started in it.

OPTIONS
  --monitor WxH+X+Y[:primary]  a monitor at X,Y in X11 screen coordinates (repeatable);
                               default: one 1920x1080+0+0:primary
  --no-tray                    no notification area
  --no-keyring                 no Secret Service on the session bus
  --compositor                 run xcompmgr, so transparent windows show the desktop below
  --keep                       keep the state directory (logs) after the desktop stops

COMMAND sees DISPLAY, XAUTHORITY, DBUS_SESSION_BUS_ADDRESS, fresh XDG_RUNTIME_DIR, XDG_CONFIG_HOME,
XDG_DATA_HOME, XDG_CACHE_HOME, and QUILLORBIT_DESKTOP_STATE, the directory with the desktop's logs.
Exit code 125 means the desktop itself could not be started.
"""

import glob
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from typing import Optional

import processes
from processes import Process

STATE_MARKER = ".test-desktop"
START_TIMEOUT = 30
# Outputs the dummy driver offers: DUMMY0 .. DUMMY15.
OUTPUT_COUNT = 16
MAX_WIDTH, MAX_HEIGHT = 8192, 4096
# The variable that marks every process started in a desktop, by its state directory.
STATE_VARIABLE = "QUILLORBIT_DESKTOP_STATE"
_MONITOR = re.compile(r"^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)(:primary)?$")
_EXPORTED = ("DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME",
             "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_SESSION_TYPE", "GDK_BACKEND", STATE_VARIABLE)


class Failure(Exception):
    """The desktop cannot be started; exit code 125."""


def fail(message: str, log: Optional[str] = None):
    """Fails with message, and the end of log when the desktop failed to come up."""
    if log and os.path.isfile(log):
        with open(log, errors="replace") as f:
            tail = f.read().splitlines()[-25:]
        message += "".join("\n    " + line for line in tail)
    raise Failure(message)


# --- processes of a desktop ---------------------------------------------------------------------

def desktop_entry(state: str) -> str:
    return f"{STATE_VARIABLE}={state}"


def processes_of(state: str) -> list[int]:
    """Pids of the live processes started in the desktop whose state directory is state."""
    return processes.with_environment(desktop_entry(state))


def teardown(state: str) -> None:
    """Stops everything of the desktop in state: its daemons, and every process started in it (found by
    the marker in its environment), then the X server; removes the state directory. Daemons exit on
    their own as others go (the keyring with the bus), so nothing here may fail."""
    if not os.path.isfile(os.path.join(state, STATE_MARKER)):
        return
    clients: list[Process] = []
    server: list[Process] = []
    seen: set[int] = set()
    try:
        with open(os.path.join(state, "pids")) as f:
            lines = f.read().split("\n")
    except OSError:
        lines = []
    for line in lines:
        words = line.split()
        if len(words) != 3:
            continue
        name, pid, start = words[0], int(words[1]), int(words[2])
        seen.add(pid)
        (server if name == "xorg" else clients).append(Process(pid, start))
    # Our own ancestors carry the marker when a shell that evaluated `start`'s output runs `stop`.
    seen.update(processes.ancestors())
    watchdog = _read_process(os.path.join(state, "watchdog.pid"))
    if watchdog:
        seen.add(watchdog.pid)
    # With them, what was started in the desktop, found by the marker. A process caught in the middle of
    # exec shows no environment, and one may start another while it is stopped: scan again until a scan
    # finds nothing new.
    batch = clients
    for _ in range(5):
        found = [process for process in map(Process.of, processes_of(state))
                 if process and process.pid not in seen]
        seen.update(process.pid for process in found)
        batch = batch + found
        if not batch:
            break
        processes.stop(batch)
        batch = []
    processes.stop(server)
    if os.path.exists(os.path.join(state, "keep")):
        print(f"test-desktop: logs kept in {state}", file=sys.stderr)
        _remove(os.path.join(state, STATE_MARKER))
    else:
        shutil.rmtree(state, ignore_errors=True)
    # The watchdog goes last: were this process killed half-way, it would finish the work.
    if watchdog and watchdog.pid != os.getpid():
        watchdog.signal(signal.SIGTERM)


def _read_process(path: str) -> Optional[Process]:
    try:
        with open(path) as f:
            pid, start = f.read().split()
        return Process(int(pid), int(start))
    except (OSError, ValueError):
        return None


def _remove(path: str) -> None:
    try:
        os.remove(path)
    except OSError:
        pass


def watch(state: str, pid: int, start: int) -> None:
    """Stops the desktop once the process pid (started at start) that runs it is gone, however it
    ended."""
    processes.wait_exit(Process(pid, start))
    teardown(state)


# --- the desktop --------------------------------------------------------------------------------

class Options:
    def __init__(self, args: list[str]):
        self.monitors: list[str] = []
        self.tray = self.keyring = True
        self.compositor = self.keep = False
        self.command: list[str] = []
        while args:
            arg = args[0]
            if arg == "--monitor":
                if len(args) < 2:
                    fail("--monitor needs WxH+X+Y[:primary]")
                if not _MONITOR.match(args[1]):
                    fail(f"bad monitor '{args[1]}': want WxH+X+Y or WxH+X+Y:primary, X and Y not negative")
                self.monitors.append(args[1])
                args = args[2:]
                continue
            if arg == "--":
                args = args[1:]
                break
            if arg in ("-h", "--help"):
                usage()
            flags = {"--no-tray": ("tray", False), "--no-keyring": ("keyring", False),
                     "--compositor": ("compositor", True), "--keep": ("keep", True)}
            if arg not in flags:
                fail(f"unknown option '{arg}'")
            setattr(self, *flags[arg])
            args = args[1:]
        self.command = list(args)
        if not self.monitors:
            self.monitors = ["1920x1080+0+0:primary"]
        if len(self.monitors) > OUTPUT_COUNT:
            fail(f"at most {OUTPUT_COUNT} monitors")
        self.layout = []
        right = bottom = 0
        for entry in self.monitors:
            w, h, x, y, primary = _MONITOR.match(entry).groups()
            w, h, x, y = int(w), int(h), int(x), int(y)
            if w < 64 or h < 64:
                fail(f"monitor '{entry}' is smaller than 64x64")
            right, bottom = max(right, x + w), max(bottom, y + h)
            self.layout.append((w, h, x, y, bool(primary)))
        if sum(1 for m in self.layout if m[4]) > 1:
            fail("more than one monitor is marked :primary")
        if right > MAX_WIDTH or bottom > MAX_HEIGHT:
            fail(f"the monitors span {right}x{bottom}, more than the screen's {MAX_WIDTH}x{MAX_HEIGHT}")


XORG_CONFIG = f"""Section "ServerFlags"
    Option "AutoAddDevices" "false"
    Option "AutoEnableDevices" "false"
    Option "DontVTSwitch" "true"
    Option "DontZap" "true"
    Option "BlankTime" "0"
    Option "StandbyTime" "0"
    Option "SuspendTime" "0"
    Option "OffTime" "0"
EndSection

Section "Device"
    Identifier "dummy"
    Driver "dummy"
    # In kilobytes: an 8192x4096 framebuffer at 32 bits a pixel takes 131072.
    VideoRam 262144
EndSection

Section "Monitor"
    Identifier "monitor"
    HorizSync 5.0-1000.0
    VertRefresh 5.0-200.0
EndSection

Section "Screen"
    Identifier "screen"
    Device "dummy"
    Monitor "monitor"
    DefaultDepth 24
    SubSection "Display"
        Depth 24
        Virtual {MAX_WIDTH} {MAX_HEIGHT}
    EndSubSection
EndSection
"""

DBUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:path={runtime}/bus</listen>
  <auth>EXTERNAL</auth>
  <servicedir>{services}</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


def _has_line(path: str) -> Optional[str]:
    """The first line of path once it holds a whole one."""
    try:
        with open(path) as f:
            text = f.read()
    except OSError:
        return None
    return text.split("\n", 1)[0] if "\n" in text else None


def _tool(state: str, log: str, *args: str) -> bool:
    with open(os.path.join(state, log), "ab") as out:
        return subprocess.run(args, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT).returncode == 0


class Desktop:
    def __init__(self, options: Options):
        self.options = options
        # The bus's socket lives below it, and socket paths have a 107-byte limit.
        parent = os.environ.get("TMPDIR") or "/tmp"
        if len(parent) > 60:
            parent = "/tmp"
        self.state = tempfile.mkdtemp(prefix="quillorbit-desktop.", dir=parent)
        for name in (STATE_MARKER, "pids") + (("keep",) if options.keep else ()):
            open(os.path.join(self.state, name), "w").close()
        for name in ("runtime", "config", "data", "cache"):
            os.mkdir(os.path.join(self.state, name), 0o700)
        self.daemons: dict[str, subprocess.Popen] = {}

    def path(self, name: str) -> str:
        return os.path.join(self.state, name)

    def launch(self, name: str, args: list[str], pass_fds=(), stdin=subprocess.DEVNULL) -> subprocess.Popen:
        """Starts a daemon in a session of its own, its output in NAME.log, and records it."""
        with open(self.path(f"{name}.log"), "ab") as log:
            daemon = subprocess.Popen(args, stdin=stdin, stdout=log, stderr=subprocess.STDOUT,
                                      pass_fds=pass_fds, start_new_session=True)
        start = processes.start_time(daemon.pid) or 0
        with open(self.path("pids"), "a") as f:
            f.write(f"{name} {daemon.pid} {start}\n")
        self.daemons[name] = daemon
        return daemon

    def await_line(self, path: str, name: str, log: str) -> str:
        deadline = time.monotonic() + START_TIMEOUT
        while True:
            line = _has_line(path)
            if line is not None:
                return line
            if self.daemons[name].poll() is not None:
                fail(f"{name} exited while starting", self.path(log))
            if time.monotonic() > deadline:
                fail(f"{name} did not start in {START_TIMEOUT}s", self.path(log))
            time.sleep(0.01)

    def start(self) -> None:
        env = os.environ
        env[STATE_VARIABLE] = self.state
        env.update(XDG_RUNTIME_DIR=self.path("runtime"), XDG_CONFIG_HOME=self.path("config"),
                   XDG_DATA_HOME=self.path("data"), XDG_CACHE_HOME=self.path("cache"),
                   XDG_SESSION_TYPE="x11", GDK_BACKEND="x11")
        for name in ("WAYLAND_DISPLAY", "SESSION_MANAGER", "XDG_SESSION_ID", "XDG_SEAT", "XDG_VTNR",
                     "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "GNOME_KEYRING_CONTROL", "GNOME_KEYRING_PID",
                     "DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS"):
            env.pop(name, None)

        # Xorg and the bus come up side by side; the keyring needs only the bus.
        cookie = self.start_xorg()
        self.start_bus()
        env["DBUS_SESSION_BUS_ADDRESS"] = self.await_line(self.path("dbus.address"), "dbus", "dbus.log")
        if self.options.keyring:
            self.start_keyring()
        self.await_xorg(cookie)
        self.lay_out_monitors()
        selections = {"WM_S0": self.launch("openbox", ["openbox", "--sm-disable"])}
        if self.options.tray:
            selections["_NET_SYSTEM_TRAY_S0"] = self.launch("trayer", [
                "trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24",
                "--SetDockType", "true", "--SetPartialStrut", "true", "--transparent", "false",
                "--tint", "0x404040", "--monitor", "primary"])
        if self.options.compositor:
            selections["_NET_WM_CM_S0"] = self.launch("xcompmgr", ["xcompmgr"])
        self.await_selections(selections)
        if self.options.keyring:
            self.await_keyring()

        with open(self.path("env"), "w") as f:
            for name in _EXPORTED:
                f.write(f"export {name}={shlex.quote(env[name])}\n")
            f.write("unset WAYLAND_DISPLAY SESSION_MANAGER XDG_CURRENT_DESKTOP DESKTOP_SESSION\n")

    def start_xorg(self) -> str:
        with open(self.path("xorg.conf"), "w") as f:
            f.write(XORG_CONFIG)
        os.mkdir(self.path("xorg.conf.d"), 0o700)
        cookie = os.urandom(16).hex()
        # The server loads every cookie of its -auth file whatever the display; clients look theirs
        # up by display number, added once the server has picked one.
        open(self.path("Xauthority"), "w").close()
        if not _tool(self.state, "xauth.log", "xauth", "-q", "-f", self.path("Xauthority"), "add", ":0",
                     "MIT-MAGIC-COOKIE-1", cookie):
            fail("xauth could not write the cookie", self.path("xauth.log"))
        xorg = "/usr/lib/xorg/Xorg"
        if not os.access(xorg, os.X_OK):
            xorg = shutil.which("Xorg") or fail("Xorg is not installed")
        # -displayfd lets the server take the first free display number itself, atomically through
        # its lock file, so parallel desktops never race for one.
        fd = os.open(self.path("display"), os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        try:
            self.launch("xorg", [xorg, "-config", self.path("xorg.conf"), "-configdir", self.path("xorg.conf.d"),
                                 "-logfile", self.path("xorg.log"), "-auth", self.path("Xauthority"),
                                 "-displayfd", str(fd), "-nolisten", "tcp", "-noreset", "-novtswitch",
                                 "-sharevts"], pass_fds=(fd,))
        finally:
            os.close(fd)
        return cookie

    def await_xorg(self, cookie: str) -> None:
        number = self.await_line(self.path("display"), "xorg", "xorg.log")
        if not re.fullmatch(r"[0-9]+", number):
            fail(f"Xorg reported display '{number}'")
        os.environ["DISPLAY"] = f":{number}"
        os.environ["XAUTHORITY"] = self.path("Xauthority")
        if not _tool(self.state, "xauth.log", "xauth", "-q", "-f", self.path("Xauthority"), "add",
                     f":{number}", "MIT-MAGIC-COOKIE-1", cookie):
            fail("xauth could not write the cookie", self.path("xauth.log"))
        from Xlib import error as xerror
        from Xlib.display import Display
        try:
            self.x = Display()
        except (xerror.DisplayError, OSError) as err:
            fail(f"Xorg does not answer on :{number}: {err}", self.path("xorg.log"))

    def lay_out_monitors(self) -> None:
        """Switches on one dummy output per monitor, each with a mode of its size, at its position."""
        add_args, output_args = [], []
        modes = set()
        for index, (w, h, x, y, primary) in enumerate(self.options.layout):
            mode = f"test-{w}x{h}"
            if mode not in modes:
                modes.add(mode)
                # A 60 Hz timing with small blanking; the dummy driver accepts any.
                htotal, vtotal = w + 160, h + 30
                khz = htotal * vtotal * 60 // 1000
                # xrandr takes one --newmode a call.
                if not self.xrandr("--newmode", mode, f"{khz // 1000}.{khz % 1000:03d}", str(w), str(w + 48),
                                   str(w + 80), str(htotal), str(h), str(h + 3), str(h + 8), str(vtotal)):
                    fail(f"xrandr could not add mode {mode}", self.path("xrandr.log"))
            add_args += ["--addmode", f"DUMMY{index}", mode]
            output_args += ["--output", f"DUMMY{index}", "--mode", mode, "--pos", f"{x}x{y}", "--rotate", "normal"]
            if primary:
                output_args.append("--primary")
        if not any(m[4] for m in self.options.layout):
            output_args.append("--noprimary")
        for index in range(len(self.options.layout), OUTPUT_COUNT):
            output_args += ["--output", f"DUMMY{index}", "--off"]
        if not self.xrandr(*add_args):
            fail("xrandr could not add the monitors' modes", self.path("xrandr.log"))
        if not self.xrandr(*output_args):
            fail("xrandr could not lay out the monitors", self.path("xrandr.log"))
        # The dummy outputs count as connected once switched on, but the server says so only after a
        # fresh probe; without it, clients that read the cached state (GDK) miss every monitor but one.
        if not self.xrandr():
            fail("xrandr could not probe the outputs", self.path("xrandr.log"))

    def xrandr(self, *args: str) -> bool:
        return _tool(self.state, "xrandr.log", "xrandr", *args)

    def start_bus(self) -> None:
        services = self.path("dbus-services")
        os.mkdir(services)
        # The usual session services, but never a second Secret Service: with --no-keyring there must
        # be none, and a keyring started on demand would be locked and ask for a password.
        secret = re.compile(r"^Name=(org\.freedesktop\.secrets|org\.gnome\.keyring|"
                            r"org\.freedesktop\.impl\.portal\.Secret)", re.M)
        for path in sorted(glob.glob("/usr/share/dbus-1/services/*.service")
                           + glob.glob("/usr/local/share/dbus-1/services/*.service")):
            try:
                with open(path, errors="replace") as f:
                    if secret.search(f.read()):
                        continue
                os.symlink(path, os.path.join(services, os.path.basename(path)))
            except OSError:
                continue
        with open(self.path("dbus.conf"), "w") as f:
            f.write(DBUS_CONFIG.format(runtime=self.path("runtime"), services=services))
        fd = os.open(self.path("dbus.address"), os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        try:
            self.launch("dbus", ["dbus-daemon", f"--config-file={self.path('dbus.conf')}", "--nofork",
                                 "--nopidfile", f"--print-address={fd}"], pass_fds=(fd,))
        finally:
            os.close(fd)

    def start_keyring(self) -> None:
        """gnome-keyring creates the "login" keyring with the password from standard input and unlocks
        it; it is the default collection. The password is random and kept nowhere: the keyring lives
        and dies with this desktop."""
        keyring = self.launch("keyring", ["gnome-keyring-daemon", "--foreground", "--unlock",
                                          "--components=secrets"], stdin=subprocess.PIPE)
        keyring.stdin.write(os.urandom(12).hex().encode() + b"\n")
        keyring.stdin.close()

    def await_keyring(self) -> None:
        deadline = time.monotonic() + START_TIMEOUT
        while True:
            if self.daemons["keyring"].poll() is not None:
                fail("gnome-keyring-daemon exited while starting", self.path("keyring.log"))
            result = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.secrets",
                                     "--object-path", "/org/freedesktop/secrets/aliases/default", "--method",
                                     "org.freedesktop.DBus.Properties.Get", "org.freedesktop.Secret.Collection",
                                     "Locked"], stdin=subprocess.DEVNULL, capture_output=True, text=True)
            reply = (result.stdout + result.stderr).strip()
            if result.returncode == 0:
                break
            if time.monotonic() > deadline:
                fail(f"no Secret Service in {START_TIMEOUT}s: {reply}", self.path("keyring.log"))
            time.sleep(0.02)
        if reply != "(<false>,)":
            fail(f"the default keyring is locked: {reply}", self.path("keyring.log"))

    def await_selections(self, owners: dict[str, subprocess.Popen]) -> None:
        """Waits until each selection has an owner: how the window manager, the notification area and
        the compositor announce they are ready. Fails early when the owner-to-be has exited."""
        deadline = time.monotonic() + START_TIMEOUT
        pending = {self.x.intern_atom(name): (name, daemon) for name, daemon in owners.items()}
        while pending:
            for selection, (name, daemon) in list(pending.items()):
                if self.x.get_selection_owner(selection):
                    del pending[selection]
                elif daemon.poll() is not None:
                    fail(f"the owner of {name} exited while starting (logs in {self.state})",
                         self.path(f"{os.path.basename(daemon.args[0])}.log"))
            if pending and time.monotonic() > deadline:
                fail("timed out waiting for an owner of " + ", ".join(n for n, _ in pending.values())
                     + f" (logs in {self.state})")
            time.sleep(0.02)
        self.x.close()


# --- commands -----------------------------------------------------------------------------------

def usage():
    sys.stderr.write(__doc__)
    raise SystemExit(125)


class _Signalled(BaseException):
    def __init__(self, number: int):
        self.number = number


def _on_signal(number, frame):
    raise _Signalled(number)


def _trap_signals():
    for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, _on_signal)


def _untrap_signals():
    for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, signal.SIG_DFL)


def run(args: list[str], script: str) -> int:
    options = Options(args)
    if not options.command:
        fail("run needs -- COMMAND")
    _trap_signals()
    desktop = None
    command = None
    try:
        desktop = Desktop(options)
        # The watchdog is in a session of its own, so it outlives even a SIGKILL of this process (as a
        # test runner's time-out sends) and then stops the desktop.
        me = Process.of(os.getpid())
        watchdog = subprocess.Popen([sys.executable, script, "_watch", desktop.state, str(me.pid), str(me.start)],
                                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL, start_new_session=True)
        with open(desktop.path("watchdog.pid"), "w") as f:
            f.write(f"{watchdog.pid} {processes.start_time(watchdog.pid) or 0}\n")
        desktop.start()
        try:
            command = subprocess.Popen(options.command)
        except OSError as err:
            print(f"test-desktop: {options.command[0]}: {err.strerror}", file=sys.stderr)
            return 127
        status = command.wait()
        return 128 - status if status < 0 else status
    except _Signalled as signalled:
        if command is not None and command.poll() is None:
            command.send_signal(signal.SIGTERM)
        return 128 + signalled.number
    finally:
        _untrap_signals()
        if desktop is not None:
            teardown(desktop.state)


def start(args: list[str]) -> int:
    options = Options(args)
    if options.command:
        fail("start takes no command")
    _trap_signals()
    desktop = None
    try:
        desktop = Desktop(options)
        desktop.start()
    except BaseException as err:
        _untrap_signals()
        if desktop is not None:
            teardown(desktop.state)
        if isinstance(err, _Signalled):
            return 128 + err.number
        raise
    _untrap_signals()
    with open(desktop.path("env")) as f:
        sys.stdout.write(f.read())
    return 0


def stop(args: list[str]) -> int:
    state = args[0] if args else os.environ.get(STATE_VARIABLE, "")
    if not state:
        fail(f"stop needs a state directory or {STATE_VARIABLE}")
    try:
        state = os.path.realpath(state, strict=True)
    except OSError:
        fail(f"no desktop at '{state}'")
    if not os.path.isfile(os.path.join(state, STATE_MARKER)):
        fail(f"'{state}' is not a test desktop's state directory")
    teardown(state)
    return 0


def main(argv: list[str], script: str) -> int:
    try:
        if not argv:
            usage()
        command, args = argv[0], argv[1:]
        if command == "run":
            return run(args, script)
        if command == "start":
            return start(args)
        if command == "stop":
            return stop(args)
        if command == "_watch":
            watch(args[0], int(args[1]), int(args[2]))
            return 0
        usage()
    except Failure as failure:
        print(f"test-desktop: {failure}", file=sys.stderr)
        return 125
    return 125
