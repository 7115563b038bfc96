"""The installed program on a test desktop, started as a desktop's launcher starts it."""

import os
import re
import subprocess
import tempfile

from gi.repository import GLib

import client
import desktop
import installed


def exec_argv(line: str) -> list[str]:
    """The command of an Exec line, without its field codes (%f, %U, ...)."""
    return [word for word in GLib.shell_parse_argv(line)[1] if not re.fullmatch(r"%[fFuUick]", word)]


def test_the_installed_program_starts_from_its_entry_shows_its_login_window_with_its_icon_and_ends_on_close():
    entry = installed.desktop_entry()
    program = os.path.join(installed.prefix(), "bin", "quillorbit")
    env = dict(os.environ, PATH=os.path.dirname(program) + os.pathsep + os.environ["PATH"])
    stderr = tempfile.TemporaryFile()
    process = subprocess.Popen(exec_argv(entry.get_string("Desktop Entry", "Exec")), env=env,
                               stdout=subprocess.DEVNULL, stderr=stderr)
    try:
        assert os.path.realpath(f"/proc/{process.pid}/exe") == os.path.realpath(program)
        # Only with its web process extension, found from where the program is, does the window come.
        window = desktop.wait_for_window(title=client.LOGIN_TITLE, pid=process.pid, timeout=60)
        # The desktop ties the window to its entry by the window's class.
        assert desktop.window_class(window)[1] == entry.get_string("Desktop Entry", "StartupWMClass")
        icons = {int(size) for size, _ in re.findall(r"Icon \((\d+) x (\d+)\)",
                                                     desktop.window_property(window, "_NET_WM_ICON") or "")}
        assert icons and icons <= set(installed.resource_icon_sizes())

        desktop.close_window(window)
        assert process.wait(timeout=30) == 0
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        stderr.seek(0)
        print(stderr.read().decode("utf-8", "replace"))
