"""A message box held open while what raised it ends: its page's socket closes, its window goes, its
socket is dropped by the service, its page navigates. The box's nested loop runs all of that; once the
box is answered the web process goes on, the same process, and the client keeps working."""

import time

import pytest

import client
import desktop
from scene import PLAY_PAUSE, VIEWER, acknowledged, authenticated, settings_text
from test_web_process import web_process

# Longer than the 5 s that a closing handshake waits for the service before it ends the connection.
HELD = 10


def boxes(pid: int) -> list[int]:
    return [w.window for w in desktop.managed_windows() if w.pid == pid and w.title == "Quillorbit"]


def manager_refused(service, program_factory):
    """The feed page refuses the manager account's feed: it closes the socket, then shows "认证失败"
    from inside the socket's message event."""
    client.write_settings(settings_text(username="boss", password="boss-pass", auto="on"))
    return program_factory(service)


def feed_refused(service, program_factory):
    """The same page path for the viewer, the service refusing its "auth"."""
    service.behaviour(refuse=["feed"])
    client.write_settings(settings_text(username=VIEWER[0], password=VIEWER[1], auto="on"))
    return program_factory(service)


def new_feed_window(service, program) -> int:
    """The refused page stays closed for good: pause (unless its window went) and play make the feed
    window anew. The seq from which its connection's records count."""
    seq = service.records()[-1]["seq"]
    if program.display_windows():
        program.click(PLAY_PAUSE)
        program.wait_for_displays([])
    program.click(PLAY_PAUSE)
    return seq


def manager_feed_again(service, program):
    """The manager's new feed page authenticates at the service and refuses it again."""
    seq = new_feed_window(service, program)
    service.wait_for(lambda s: authenticated(s, after=seq), message="no feed authenticated after the box")
    desktop.wait_until(lambda: boxes(program.pid), timeout=30, message="no box for the new feed page")
    program.answer_box("Return")


def feed_back(service, program):
    service.behaviour(refuse=False)
    seq = new_feed_window(service, program)
    service.wait_for(lambda s: authenticated(s, after=seq), message="no feed authenticated after the box")
    acknowledged(service, program, "之后", "after-box")


def close_the_feed_window(service, program):
    """Pause: the last display window goes and the feed window, whose page holds the box, with it."""
    program.click(PLAY_PAUSE)
    program.wait_for_displays([])


def token_refused(service, program_factory):
    """The feed's token request is refused while its socket, authenticated by the session cookie,
    stays open: the box comes from inside the request's load event."""
    client.write_settings(settings_text(username=VIEWER[0], password=VIEWER[1], auto="on"))
    program = program_factory(service)
    service.wait_for(authenticated, message="the feed did not authenticate")
    service.behaviour(cookie_auth=True, refuse=["token"])
    conn = service.records("feed-open")[-1]["conn"]
    service.behaviour(drop_feed=True)
    service.wait_for(lambda s: [r for r in s.records("feed-close") if r["conn"] == conn and r["how"] == "dropped"])
    service.behaviour(drop_feed=False)
    return program


def drop_the_feed(service, program):
    """The service cuts the feed's open connection; the page reconnects while its box waits, and its
    token request now succeeds."""
    conn = service.records("feed-open")[-1]["conn"]
    service.behaviour(drop_feed=True, refuse=False)
    service.wait_for(lambda s: [r for r in s.records("feed-close") if r["conn"] == conn and r["how"] == "dropped"])
    service.behaviour(drop_feed=False)


def comments_flow(service, program):
    service.behaviour(cookie_auth=False)
    acknowledged(service, program, "之后", "after-box")


NAVIGATING_LOGIN = """<!DOCTYPE html><html><head><meta charset="utf-8"><title>start</title></head><body><script>
location.href = "http://%(pages)s/box.html";
</script></body></html>"""

# The first document shows a box from its socket's first message (the service pings every 2 s) and
# navigates 2 s later; the next document's socket must still hear the service.
NAVIGATING_PAGE = """<!DOCTYPE html><html><head><meta charset="utf-8"><title>box</title></head><body><script>
var round = Number(window.name || 0);
var socket = new WebSocket("ws://%(feed)s/");
socket.onmessage = function () {
  socket.onmessage = null;
  if (round > 0) {
    console.log("T heard after the navigation");
    return;
  }
  window.name = "1";
  setTimeout(function () { location.href = "http://%(pages)s/box.html?again"; }, 2000);
  alert("held across a navigation");
};
</script></body></html>"""


class NavigatingProgram:
    """The program with a login window whose page navigates under its box."""

    def __init__(self, service):
        self.server = client.PageServer({})
        self.server.files["/box.html"] = NAVIGATING_PAGE % {"feed": service.feed, "pages": self.server.host}
        pages = client.pages_dir(login_html=NAVIGATING_LOGIN % {"pages": self.server.host})
        self.client = client.Client(env=dict(service.environment, QUILLORBIT_PAGES_DIR=pages))

    @property
    def pid(self) -> int:
        return self.client.pid

    def stop(self) -> None:
        self.client.stop()
        self.server.close()


def navigating_page(service, program_factory):
    return NavigatingProgram(service)


def heard_after_navigation(service, program):
    desktop.wait_until(lambda: "heard after the navigation" in client.console_messages(program.client.stderr()),
                       timeout=30, message="the next document's socket heard nothing")


def nothing(service, program):
    pass


# path: (start, what happens while the box waits, whether the box waits for the user, the client at
# work afterwards). A box goes by itself with its window and with its document.
PATHS = {
    "refused-auth": (manager_refused, nothing, True, manager_feed_again),
    "window-closed": (feed_refused, close_the_feed_window, False, feed_back),
    "socket-dropped": (token_refused, drop_the_feed, True, comments_flow),
    "navigation": (navigating_page, nothing, False, heard_after_navigation),
}


@pytest.mark.parametrize("path", PATHS)
def test_a_box_held_past_the_closing_timeout_ends_nothing(path, service, program_factory):
    start, meanwhile, stays, afterwards = PATHS[path]
    program = start(service, program_factory)
    try:
        box = desktop.wait_until(lambda: boxes(program.pid), timeout=30, message="no message box")[0]
        shown = time.monotonic()
        before = web_process(program.pid)
        time.sleep(2)
        meanwhile(service, program)
        time.sleep(max(0.0, HELD - (time.monotonic() - shown)))
        assert (box in boxes(program.pid)) == stays
        if stays:
            desktop.activate_window(box)
            desktop.key("Return")
            desktop.wait_until(lambda: box not in desktop.find_windows(pid=program.pid, visible_only=False), timeout=10,
                               message="the box stays")
        # A web process that ended at the dismissal would be relaunched: the same one is still there.
        time.sleep(1)
        assert "web process ended" not in program.client.stderr()
        assert web_process(program.pid) == before
        afterwards(service, program)
        assert web_process(program.pid) == before
    finally:
        if isinstance(program, NavigatingProgram):
            program.stop()
