"""Checks the desktop a test gets from
scripts/test-desktop run --monitor 1280x1024+0+0 --monitor 1920x1080+1280+0:primary -- ...
"""

import os
import queue
import random
import stat
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "lib"))
import desktop  # noqa: E402
from Xlib.display import Display  # noqa: E402

LEFT = desktop.Rect(0, 0, 1280, 1024)
PRIMARY = desktop.Rect(1280, 0, 1920, 1080)


class GtkProbe:
    """gtk_probe.py running on the desktop, its output lines read as they come."""

    def __init__(self):
        self.process = subprocess.Popen([sys.executable, os.path.join(HERE, "gtk_probe.py")],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.lines = queue.Queue()
        self.icon = None  # the icon's last line
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.process.stdout:
            words = line.split()
            # The icon's later places are kept apart from the lines that tests read in turn.
            if words[:1] == ["icon"]:
                first = self.icon is None
                self.icon = words
                if not first:
                    continue
            self.lines.put(words)
        self.lines.put(None)

    def read_until(self, prefix, timeout=20):
        """The lines up to and including the first that starts with prefix."""
        lines = []
        deadline = time.monotonic() + timeout
        while True:
            try:
                line = self.lines.get(timeout=max(0, deadline - time.monotonic()))
            except queue.Empty:
                raise TimeoutError(f"no '{prefix}' line; had {lines}") from None
            if line is None:
                raise EOFError(f"probe ended before '{prefix}'; had {lines}")
            lines.append(line)
            if " ".join(line).startswith(prefix):
                return lines

    def close(self):
        self.process.stdin.close()
        self.process.wait(10)
        self.reader.join(10)
        self.process.stdout.close()


class DesktopTest(unittest.TestCase):
    def test_monitors_as_randr_and_gdk_see_them(self):
        self.assertEqual(desktop.monitors(), [
            desktop.Monitor("DUMMY1", PRIMARY, True),
            desktop.Monitor("DUMMY0", LEFT, False),
        ])
        self.assertEqual(desktop.screen_size(), (3200, 1080))

        probe = GtkProbe()
        try:
            lines = probe.read_until("icon")
        finally:
            probe.close()
        gdk = sorted(tuple(line[1:]) for line in lines if line[0] == "monitor")
        self.assertEqual(gdk, [("DUMMY0", "0", "0", "1280", "1024", "-"),
                               ("DUMMY1", "1280", "0", "1920", "1080", "primary")])

    def test_window_manager_runs_and_frames_windows(self):
        check = desktop.window_property(desktop.root_window(), "_NET_SUPPORTING_WM_CHECK")
        self.assertIsNotNone(check)
        manager = int(check.split("#")[-1].strip(), 16)
        self.assertEqual(desktop.window_title(manager), "Openbox")

        window = subprocess.Popen(["xmessage", "-geometry", "+200+150", "framed"],
                                  stderr=subprocess.DEVNULL)
        try:
            found = desktop.wait_for_window(title="^xmessage$")
            desktop.wait_until(lambda: any(w.window == found for w in desktop.managed_windows()))
            # A managed window is reparented into the window manager's frame.
            parent = desktop.window_parent(found)
            self.assertIsNotNone(parent)
            self.assertNotEqual(parent, desktop.root_window())
            desktop.close_window(found)
            desktop.wait_until(lambda: window.poll() is not None, 5)
        finally:
            window.kill()
            window.wait()

    def test_status_icon_embeds_in_tray_on_primary_monitor_and_gets_clicks(self):
        panel = desktop.tray_window()
        self.assertIsNotNone(panel)
        # An empty panel can stick out of the screen's edge by its border.
        self.assertTrue(PRIMARY.contains(desktop.Rect(panel[1].x, panel[1].y, 1, 1)), panel)

        probe = GtkProbe()
        try:
            line = probe.read_until("icon")[-1]
            self.assertEqual(line[1], "embedded")

            # GDK tells where the icon is; the tray may still be settling and move it meanwhile, so
            # the two must agree once it has.
            def agreed():
                icon = desktop.wait_for_tray_icon("gtk_probe.py")
                reported = desktop.Rect(*map(int, probe.icon[2:6]))
                return icon if (icon.rect.x, icon.rect.y) == (reported.x, reported.y) else None
            icon = desktop.wait_until(agreed, 15, message=f"the tray icon is not where GDK says, {probe.icon}")
            self.assertTrue(PRIMARY.contains(icon.rect), icon)

            desktop.double_click(*icon.rect.center)
            self.assertEqual(probe.read_until("press 2BUTTON_PRESS"), [
                ["press", "BUTTON_PRESS", "1"], ["press", "BUTTON_PRESS", "1"],
                ["press", "2BUTTON_PRESS", "1"]])
            desktop.click(*icon.rect.center, button=3)
            self.assertEqual(probe.read_until("popup-menu")[-1], ["popup-menu", "3"])
        finally:
            probe.close()

    def test_activation_the_window_manager_refuses_fails(self):
        # openbox activates no dock: waiting for it to be the active window must end in a failure, not
        # in a step that goes on as if it were.
        panel = desktop.tray_window()
        self.assertIsNotNone(panel)
        with self.assertRaises(TimeoutError):
            desktop.activate_window(panel[0], timeout=2)

    def test_a_window_that_is_gone_reads_as_gone(self):
        window = subprocess.Popen(["xmessage", "-geometry", "+300+200", "going"], stderr=subprocess.DEVNULL)
        try:
            found = desktop.wait_for_window(title="^xmessage$")
            self.assertIsNotNone(desktop.window_geometry(found))
        finally:
            window.kill()
            window.wait()
        desktop.wait_until(lambda: not desktop.window_exists(found))
        self.assertEqual((desktop.window_geometry(found), desktop.window_parent(found), desktop.is_viewable(found),
                          desktop.window_property(found, "WM_CLASS"), desktop.window_class(found),
                          desktop.window_state(found), desktop.window_title(found)),
                         (None, None, False, None, None, set(), ""))

    def test_listings_hold_while_windows_come_and_go(self):
        # Windows appear and vanish all the time meanwhile, so that some vanish between being listed
        # and being read: no listing or reading of them may fail for it.
        stop = threading.Event()

        def churn(lifetime):
            while not stop.is_set():
                shown = subprocess.Popen(["xmessage", "-geometry", "+400+300", "churn"], stderr=subprocess.DEVNULL)
                time.sleep(lifetime)
                shown.kill()
                shown.wait()
        # Windows that live long enough to be managed and listed, one gone every 0.2 s or so: more
        # often than the program's come and go.
        churners = [threading.Thread(target=churn, args=(0.3 + 0.15 * i,)) for i in range(2)]
        for thread in churners:
            thread.start()
        try:
            for _ in range(12):
                for managed in desktop.managed_windows():
                    desktop.window_geometry(managed.window)
                    desktop.window_state(managed.window)
                desktop.tray_icons()
                desktop.find_windows(title="^xmessage$", wm_class="xmessage")
        finally:
            stop.set()
            for thread in churners:
                thread.join(10)

    def test_reads_see_windows_destroyed_at_random_as_gone(self):
        # Managed windows are made and destroyed at random on a connection of their own while a listing,
        # a geometry read and a property read run, 1,000 times: a read of a window that went answers
        # "gone" (None), and no other error may come of it.
        stop = threading.Event()
        made = []
        failures = []

        def churn():
            try:
                connection = Display()
                screen = connection.screen()
                alive = []
                random_ = random.Random(19)
                while not stop.is_set():
                    if len(alive) < 8 or random_.random() < 0.5:
                        window = screen.root.create_window(random_.randrange(0, 2000), random_.randrange(0, 800),
                                                           120, 80, 0, screen.root_depth)
                        window.set_wm_class("churn", "Churn")
                        window.set_wm_name("churn")
                        window.map()
                        alive.append(window)
                        made.append(window.id)
                    if len(alive) > 4:
                        alive.pop(random_.randrange(len(alive))).destroy()
                    connection.sync()
                    time.sleep(random_.uniform(0, 0.01))
                connection.close()
            except Exception as err:  # noqa: BLE001 -- reported by the test's thread
                failures.append(err)
        churner = threading.Thread(target=churn)
        churner.start()
        gone = 0
        try:
            desktop.wait_until(lambda: len(made) > 10)
            picker = random.Random(7)
            for _ in range(1000):
                listed = [m.window for m in desktop.managed_windows()]
                window = picker.choice(listed + made[-6:])
                geometry = desktop.window_geometry(window)
                wm_class = desktop.window_property(window, "WM_CLASS")
                gone += (geometry is None) + (wm_class is None)
                self.assertIn(wm_class, (None, '"churn", "Churn"', '"panel", "trayer"'))
        finally:
            stop.set()
            churner.join(10)
        self.assertEqual((failures, desktop.unexpected_errors), ([], []))
        # The reads did meet windows that went.
        self.assertGreater(gone, 0)

    def test_secret_service_stores_and_finds_without_prompt(self):
        attributes = ["application", "desktop-check", "user", "someone"]
        subprocess.run(["secret-tool", "store", "--label=desktop check"] + attributes,
                       input="p@ss 密码", text=True, check=True, timeout=10)
        found = subprocess.run(["secret-tool", "lookup"] + attributes, capture_output=True,
                               text=True, check=True, timeout=10)
        self.assertEqual(found.stdout, "p@ss 密码")
        # It went to the default collection, which is the unlocked "login" keyring.
        keyrings = os.path.join(os.environ["XDG_DATA_HOME"], "keyrings")
        self.assertIn("login.keyring", os.listdir(keyrings))

    def test_screenshot_covers_the_whole_screen(self):
        with tempfile.TemporaryDirectory() as directory:
            path = desktop.screenshot(os.path.join(directory, "screen.png"))
            self.assertEqual(desktop.image_size(path), (3200, 1080))

    def test_pointer_moves_across_monitors_through_xtest(self):
        for point in [(100, 900), (3000, 50), (1280, 0)]:
            desktop.move_pointer(*point)
            self.assertEqual(desktop.pointer_position(), point)

    def test_environment_is_fresh_and_private(self):
        state = desktop.state_dir()
        self.assertTrue(os.path.isfile(os.path.join(state, "xorg.log")))
        runtime = os.environ["XDG_RUNTIME_DIR"]
        self.assertEqual(stat.S_IMODE(os.stat(runtime).st_mode), 0o700)
        for name in ("XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"):
            self.assertTrue(os.environ[name].startswith(state + os.sep), name)
        self.assertTrue(os.environ["DBUS_SESSION_BUS_ADDRESS"].startswith(f"unix:path={runtime}/"))
        self.assertEqual(os.environ["XAUTHORITY"], os.path.join(state, "Xauthority"))
        # The display answers only with the desktop's cookie.
        without_cookie = dict(os.environ, XAUTHORITY=os.devnull)
        self.assertNotEqual(subprocess.run(["xdpyinfo"], env=without_cookie, capture_output=True,
                                           timeout=10).returncode, 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
