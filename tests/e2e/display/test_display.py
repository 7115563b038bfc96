"""Display windows, the relay between the feed page and the display pages, and the pages' message boxes,
with the real program, real WebKit pages and a loopback server for the display page."""

import os
import time

import pytest

import client
import desktop

DISPLAY_TITLE = "Quillorbit-大屏幕"

DISPLAY_PAGE = """<!DOCTYPE html><html><head><meta charset="utf-8"><title>Quillorbit-大屏幕</title></head>
<body style="background: transparent"><script>
var size = innerWidth + "x" + innerHeight;
quillorbit.websocket.onmessage = function (data, uuid) {
  console.log("T message " + size + " " + JSON.stringify(data) + " " + uuid);
  if (uuid) quillorbit.websocket.ack(uuid);
};
// Tell the feed page once it listens.
(function ready() { if (!quillorbit.websocket.ack("ready " + size)) setTimeout(ready, 100); })();
window.onload = function () {
  var request = new XMLHttpRequest();
  request.open("POST", "http://%(other)s/echo");
  request.onload = function () { console.log("T display post answered " + request.responseText); };
  request.onerror = function () { console.log("T display post refused"); };
  request.send("a=1");
};
</script></body></html>"""

FEED_PAGE = """<!DOCTYPE html><html><head><meta charset="utf-8"><title></title></head><body><script>
var ready = 0;
quillorbit.websocket.ack = function (uuid) {
  console.log("T ack " + uuid);
  if (/^ready/.test(uuid) && ++ready == %(screens)d)
    console.log("T forward " + quillorbit.websocket.forward({ n: 1 }, "u1"));
};
</script></body></html>"""

LOGIN_PAGE = """<!DOCTYPE html><html><head><meta charset="utf-8"><title>Quillorbit-登录</title></head><body><script>
var keys = {
  o: function () { return quillorbit.monitor.open(1); },
  c: function () { return quillorbit.monitor.close(0); },
  d: function () { return quillorbit.monitor.close(1); },
  p: function () { return quillorbit.websocket.forward({ n: 2 }, "u2"); },
  a: function () { return alert(new Array(301).join("x")); },
  f: function () { return confirm("继续?"); },
  x: function () {
    $.post("http://%(other)s/echo", { a: 1 }).done(function (answer) { console.log("T login post answered " + JSON.stringify(answer)); })
      .fail(function () { console.log("T login post refused"); });
    return "sent";
  },
  q: function () { var answer = quillorbit.window.close(); console.log("T still here"); return answer; },
  v: function () { return quillorbit.window.move(); }
};
// The header's drag, as the login page does it: move while the left button is down.
document.onmousemove = function (event) { if (event.buttons & 1 && event.clientY < 40) quillorbit.window.move(); };
document.onkeydown = function (event) {
  var run = keys[event.key];
  if (run) console.log("T key " + event.key + " " + run());
};
document.onclick = function () { console.log("T clicked"); };
window.onload = function () {
  var order = [%(order)s];
  for (var i = 0; i < order.length; ++i) console.log("T open " + order[i] + " " + quillorbit.monitor.open(order[i]));
};
</script></body></html>"""


class Scene:
    """The program with test pages: the login page opens the display windows in the given order."""

    def __init__(self, order):
        self.monitors = desktop.monitors()
        self.other = client.PageServer({})
        self.static = client.PageServer({"/clients/3.0.0.0/monitor.html": DISPLAY_PAGE % {"other": self.other.host}})
        self.pages = client.pages_dir(
            login_html=LOGIN_PAGE % {"order": ", ".join(map(str, order)), "other": self.other.host},
            feed_html=FEED_PAGE % {"screens": len(order)})
        self.program = client.Client(env={"QUILLORBIT_PAGES_DIR": self.pages, "QUILLORBIT_STATIC_HOST": self.static.host})
        self.login = self.program.login_window()

    def messages(self):
        return client.console_messages(self.program.stderr())

    def wait_for(self, message, timeout=60):
        return desktop.wait_until(lambda: message in self.messages(), timeout=timeout,
                                  message=f"no {message!r} in {self.messages()}")

    def press(self, key):
        desktop.activate_window(self.login)
        desktop.key(key)

    def display_windows(self):
        return desktop.find_windows(title=f"^{DISPLAY_TITLE}$", pid=self.program.pid)

    def feed_windows(self):
        return [w.window for w in desktop.managed_windows() if w.pid == self.program.pid and w.title not in (client.LOGIN_TITLE, DISPLAY_TITLE)]

    def close(self):
        self.program.stop()
        self.static.close()
        self.other.close()


@pytest.fixture
def scene_factory():
    scenes = []

    def make(order):
        scene = Scene(order)
        scenes.append(scene)
        return scene
    yield make
    for scene in scenes:
        scene.close()


def screens_in_order(monitors):
    """Screen 0 is the primary monitor, then the others by left edge, then top edge."""
    primary = [m for m in monitors if m.primary]
    others = sorted((m for m in monitors if not m.primary), key=lambda m: (m.rect.x, m.rect.y))
    return primary + others


def test_display_windows_cover_their_screens_and_relay_in_screen_order(scene_factory):
    screens = screens_in_order(desktop.monitors())
    # Opened from the last screen to the first: the relay still goes in screen order.
    order = list(reversed(range(len(screens))))
    scene = scene_factory(order)
    for index in order:
        scene.wait_for(f"open {index} true")
    scene.wait_for("forward true")

    windows = desktop.wait_until(lambda: len(scene.display_windows()) == len(screens) and scene.display_windows())
    geometries = sorted(desktop.window_geometry(w) for w in windows)
    assert geometries == sorted(s.rect for s in screens)
    for window in windows:
        assert {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR"} <= desktop.window_state(window)
        assert "_NET_WM_WINDOW_TYPE_UTILITY" in desktop.window_types(window)

    sizes = [f"{s.rect.width}x{s.rect.height}" for s in screens]
    relay = [m for m in scene.messages() if m.startswith(("message", "ack u1"))]
    expected = []
    for size in sizes:
        expected += [f'message {size} {{"n":1}} u1', "ack u1"]
    assert relay == expected

    # The feed window: a tool window at the bottom, 1 by 1, with no taskbar entry.
    feed = scene.feed_windows()
    assert len(feed) == 1
    geometry = desktop.window_geometry(feed[0])
    assert (geometry.width, geometry.height) == (1, 1)
    assert {"_NET_WM_STATE_BELOW", "_NET_WM_STATE_SKIP_TASKBAR"} <= desktop.window_state(feed[0])


def test_clicks_pass_through_display_windows(scene_factory):
    scene = scene_factory([0])
    scene.wait_for("forward true")
    geometry = desktop.window_geometry(scene.login)
    x, y = geometry.center
    desktop.click(x, y)
    scene.wait_for("clicked", timeout=5)


def test_a_closed_display_window_leaves_the_relay_and_the_last_close_takes_the_feed_window(scene_factory):
    if len(desktop.monitors()) < 2:
        pytest.skip("needs two monitors")
    scene = scene_factory([0, 1])
    scene.wait_for("forward true")

    # A close request on screen 1's window: the relay passes it over from then on.
    windows = desktop.wait_until(lambda: len(scene.display_windows()) == 2 and scene.display_windows())
    screen1 = [w for w in windows if desktop.window_geometry(w) == screens_in_order(desktop.monitors())[1].rect]
    desktop.close_window(screen1[0])
    desktop.wait_until(lambda: len(scene.display_windows()) == 1)
    scene.press("p")
    scene.wait_for("key p true")
    screens = screens_in_order(desktop.monitors())
    u2 = [m for m in scene.messages() if m.endswith(" u2") and m.startswith("message")]
    # Screens 0 and 1 were open; only screen 0's page is left.
    assert u2 == [f'message {screens[0].rect.width}x{screens[0].rect.height} {{"n":2}} u2']

    # It can be opened again; closing both then ends the feed window.
    scene.press("o")
    scene.wait_for("key o true")
    desktop.wait_until(lambda: len(scene.display_windows()) == 2)
    scene.press("c")
    scene.wait_for("key c true")
    assert scene.feed_windows()
    scene.press("d")
    scene.wait_for("key d true")
    desktop.wait_until(lambda: not scene.display_windows() and not scene.feed_windows(), timeout=5)


def test_window_move_drags_only_while_the_left_button_is_held(scene_factory):
    scene = scene_factory([])
    start = desktop.window_geometry(scene.login)
    # Without a button held there is nothing to follow: the window stays where it is.
    scene.press("v")
    scene.wait_for("key v true")
    desktop.move_pointer(start.x + 300, start.y + 200)
    desktop.stays_false(lambda: desktop.window_geometry(scene.login) != start and desktop.window_geometry(scene.login),
                        timeout=2, message="the window follows the pointer with no button held")

    desktop.move_pointer(start.x + 200, start.y + 20)
    desktop.run("xdotool", "mousedown", "1")
    for step in range(1, 11):
        desktop.move_pointer(start.x + 200 + step * 10, start.y + 20 + step * 6)
        time.sleep(0.05)
    desktop.run("xdotool", "mouseup", "1")
    moved = desktop.wait_until(lambda: desktop.window_geometry(scene.login) != start and desktop.window_geometry(scene.login), timeout=10)
    assert abs(moved.x - (start.x + 100)) <= 12 and abs(moved.y - (start.y + 60)) <= 12, (start, moved)


def message_box(scene):
    return desktop.wait_for_window(title="^Quillorbit$", pid=scene.program.pid, timeout=30)


def test_alert_and_confirm_are_native_boxes_answered_by_keys(scene_factory):
    scene = scene_factory([])
    scene.press("a")
    box = message_box(scene)
    desktop.activate_window(box)
    desktop.key("Return")
    scene.wait_for("key a true")

    for key, answer in (("alt+y", "true"), ("alt+n", "false"), ("Escape", "false")):
        before = scene.messages().count(f"key f {answer}")
        scene.press("f")
        box = message_box(scene)
        desktop.activate_window(box)
        desktop.key(key)
        desktop.wait_until(lambda: scene.messages().count(f"key f {answer}") == before + 1, timeout=30,
                           message=f"{key}: {scene.messages()}")


def test_only_built_in_pages_read_answers_of_other_origins(scene_factory):
    scene = scene_factory([0])
    scene.wait_for("display post refused")
    scene.press("x")
    scene.wait_for('login post answered {"ok":true}')


COOKIE_LOGIN_PAGE = """<!DOCTYPE html><html><head><meta charset="utf-8"><title>Quillorbit-登录</title></head><body><script>
window.onload = function () {
  $.post("http://%(static)s/echo", { user: "zhang" }).done(function () {
    console.log("T cookie after login " + document.cookie);
    console.log("T open " + quillorbit.monitor.open(0));
  });
};
</script></body></html>"""


def test_built_in_pages_use_the_programs_network_layer_and_share_its_cookies():
    static = client.PageServer({"/clients/3.0.0.0/monitor.html": DISPLAY_PAGE % {"other": "127.0.0.1:9"}},
                               set_cookie="session=abc123; Path=/; HttpOnly")
    pages = client.pages_dir(login_html=COOKIE_LOGIN_PAGE % {"static": static.host}, feed_html=FEED_PAGE % {"screens": 1})
    program = client.Client(env={"QUILLORBIT_PAGES_DIR": pages, "QUILLORBIT_STATIC_HOST": static.host})
    try:
        desktop.wait_until(lambda: "open true" in client.console_messages(program.stderr()), timeout=60)
        # HttpOnly: the page's script does not see it.
        assert "cookie after login " in client.console_messages(program.stderr())
        desktop.wait_until(lambda: any(path.startswith("/clients/") for _, path, _ in static.requests), timeout=60)
        login_post = [headers for method, path, headers in static.requests if method == "POST"][0]
        display_get = [headers for method, path, headers in static.requests if path.startswith("/clients/")][0]
        # The built-in page's request went through the program's own HTTP layer, not WebKit's.
        assert "Mozilla" not in login_post.get("User-Agent", "")
        assert "Mozilla" in display_get.get("User-Agent", "")
        # The display page's own request carries the cookie of the login answer.
        assert "session=abc123" in display_get.get("Cookie", "")
    finally:
        program.stop()
        static.close()


def test_window_close_ends_the_program_after_the_call_returns(scene_factory):
    scene = scene_factory([])
    scene.press("q")
    assert scene.program.wait() == 0
    messages = scene.messages()
    assert messages.index("still here") < messages.index("key q true")
