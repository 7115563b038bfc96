"""Checks how scripts/test-desktop starts and stops desktops: exit codes, options, clean-up after
an ordinary end, after a SIGKILL, for parallel runs, and for start and stop."""

import os
import signal
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "..", "..", "..", "scripts", "test-desktop")
sys.path.insert(0, os.path.join(HERE, "..", "lib"))
import desktop  # noqa: E402

# Prints what the checks below need to find the desktop afterwards.
REPORT = 'echo "$QUILLORBIT_DESKTOP_STATE $DISPLAY"'


def processes_of(state):
    """Pids of live processes started in the desktop whose state directory is state."""
    marker = f"QUILLORBIT_DESKTOP_STATE={state}".encode()
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as f:
                environ = f.read().split(b"\0")
            with open(f"/proc/{entry}/stat") as f:
                zombie = f.read().rsplit(")", 1)[1].split()[0] == "Z"
        except OSError:
            continue
        if marker in environ and not zombie:
            found.append(int(entry))
    return found


def script(*args, **kwargs):
    return subprocess.run([SCRIPT, *args], capture_output=True, text=True, timeout=60, **kwargs)


class LifecycleTest(unittest.TestCase):
    def assertAllGone(self, state, timeout=0.0):
        # Xorg carries the marker too, so this covers the server.
        desktop.wait_until(lambda: not processes_of(state) and not os.path.exists(state),
                           timeout, message=f"left behind: {processes_of(state)}")

    def test_run_passes_exit_code_and_stops_all_it_started(self):
        # The command leaves a process behind, as a relaunching program would.
        result = script("run", "--", "sh", "-c", f"{REPORT}; sleep 600 & exit 7")
        self.assertEqual(result.returncode, 7, result.stderr)
        state, display = result.stdout.split()
        self.assertAllGone(state)

    def test_options_leave_out_tray_and_keyring(self):
        check = ("import sys; sys.path.insert(0, %r); import desktop; "
                 "assert desktop.tray_window() is None; print('no tray')") % os.path.join(HERE, "..", "lib")
        result = script("run", "--no-tray", "--no-keyring", "--", "sh", "-c",
                        f"/usr/bin/python3 -c \"{check}\" && "
                        "gdbus call --session --dest org.freedesktop.DBus --object-path / "
                        "--method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets && "
                        "! secret-tool lookup a b")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.split("\n")[:2], ["no tray", "(false,)"])

    def test_compositor_blends_transparent_windows_over_the_desktop(self):
        # Half-transparent red over opaque blue: blended by a compositor, red over black without.
        check = f"""
import os, subprocess, sys, tempfile
sys.path.insert(0, {os.path.join(HERE, "..", "lib")!r})
import desktop
probe = subprocess.Popen([sys.executable, {os.path.join(HERE, "gtk_probe.py")!r}, "--see-through"],
                         stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
while not probe.stdout.readline().startswith("see-through"):
    pass
path = os.path.join(tempfile.mkdtemp(), "screen.png")
def blended():
    desktop.screenshot(path)
    inside, below = desktop.pixel(path, 200, 200), desktop.pixel(path, 60, 60)
    close = all(abs(a - b) <= 3 for a, b in zip(inside, (128, 0, 128)))
    return close and below == (0, 0, 255) and (inside, below)
print(desktop.wait_until(blended, 10))
probe.stdin.close()
probe.wait()
"""
        result = script("run", "--compositor", "--no-tray", "--no-keyring", "--",
                        "/usr/bin/python3", "-c", check)
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_bad_options_fail_before_starting_anything(self):
        cases = [
            (["--monitor", "1920x1080"], "bad monitor"),
            (["--monitor", "1920x1080+-10+0"], "bad monitor"),
            (["--monitor", "800x600+0+0:primary", "--monitor", "800x600+800+0:primary"],
             "more than one monitor"),
            (["--monitor", "4097x2160+4096+0"], "more than the screen"),
            (["--frobnicate"], "unknown option"),
        ]
        for options, message in cases:
            with self.subTest(options=options):
                result = script("run", *options, "--", "true")
                self.assertEqual(result.returncode, 125)
                self.assertIn(message, result.stderr)

    def test_watchdog_stops_the_desktop_when_the_script_is_killed(self):
        process = subprocess.Popen([SCRIPT, "run", "--", "sh", "-c", f"{REPORT}; sleep 600"],
                                   stdout=subprocess.PIPE, text=True)
        state, display = process.stdout.readline().split()
        self.assertTrue(processes_of(state))
        process.send_signal(signal.SIGKILL)
        process.wait()
        process.stdout.close()
        self.assertAllGone(state, timeout=15)

    def test_parallel_runs_get_their_own_displays(self):
        runs = [subprocess.Popen([SCRIPT, "run", "--", "sh", "-c", f"{REPORT}; xdpyinfo >/dev/null"],
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                for _ in range(4)]
        outputs = [run.communicate(timeout=60) for run in runs]
        for run, (out, err) in zip(runs, outputs):
            self.assertEqual(run.returncode, 0, err)
        displays = [out.split()[1] for out, _ in outputs]
        self.assertEqual(len(set(displays)), len(displays), displays)

    def test_start_and_stop(self):
        result = script("start", "--monitor", "1024x768+0+0:primary", "--no-tray")
        self.assertEqual(result.returncode, 0, result.stderr)
        # The output is for eval: run a command with it as a shell would.
        shell = subprocess.run(["bash", "-c", result.stdout + f"\n{REPORT}; xrandr --listmonitors"],
                               capture_output=True, text=True, timeout=30)
        lines = shell.stdout.splitlines()
        state, display = lines[0].split()
        self.assertIn("1024/", lines[2])
        self.assertTrue(processes_of(state))

        stopped = script("stop", state)
        self.assertEqual(stopped.returncode, 0, stopped.stderr)
        self.assertAllGone(state)
        self.assertEqual(script("stop", state).returncode, 125)


if __name__ == "__main__":
    unittest.main(verbosity=2)
