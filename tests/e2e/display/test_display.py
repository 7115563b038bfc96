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
  s: function () { return quillorbit.websocket.stop(); },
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

    def __init__(self, order, display=DISPLAY_PAGE, feed=FEED_PAGE):
        self.monitors = desktop.monitors()
        self.other = client.PageServer({})
        values = {"other": self.other.host, "screens": len(order), "order": ", ".join(map(str, order))}
        self.static = client.PageServer({"/clients/3.0.0.0/monitor.html": display % values})
        self.pages = client.pages_dir(login_html=LOGIN_PAGE % values, feed_html=feed % values)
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

    def make(order, **pages):
        scene = Scene(order, **pages)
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
    desktop.mouse_down(1)
    # The page begins the drag on the first motion with the button held, from where the pointer is once
    # the program has it: nudge the pointer by a pixel there until the window follows, then go on.
    first = (start.x + 210, start.y + 26)

    def following():
        for nudge in (0, 1):
            desktop.move_pointer(first[0] + nudge, first[1])
            time.sleep(0.05)
            if desktop.window_geometry(scene.login) != start:
                return True
        return False
    desktop.wait_until(following, timeout=10, interval=0, message="the window does not follow the pointer")
    for step in range(2, 11):
        desktop.move_pointer(start.x + 200 + step * 10, start.y + 20 + step * 6)
        time.sleep(0.05)
    desktop.mouse_up(1)
    moved = desktop.wait_until(lambda: desktop.window_geometry(scene.login) != start and desktop.window_geometry(scene.login), timeout=10)
    assert abs(moved.x - (start.x + 100)) <= 12 and abs(moved.y - (start.y + 60)) <= 12, (start, moved)


def message_box(scene):
    # The tray icon's window carries the program's title too.
    def boxes():
        return [w for w in desktop.find_windows(title="^Quillorbit$", pid=scene.program.pid)
                if "_NET_WM_WINDOW_TYPE_DIALOG" in desktop.window_types(w)]
    return desktop.wait_until(boxes, timeout=30, message="no message box")[0]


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


# --- message boxes: each blocks only its caller ------------------------------------------------

# Title bars need room for "Quillorbit" beside their icon and buttons; boxes narrower than this showed
# it cut ("Qu…it").
MIN_BOX_WIDTH = 200

# The display page counts its animation frames.
FRAMES_DISPLAY_PAGE = """<!DOCTYPE html><html><head><meta charset="utf-8"><title>Quillorbit-大屏幕</title></head>
<body style="background: transparent"><div id="spot" style="width: 8px; height: 8px; background: red"></div><script>
var frames = 0;
(function frame() {
  ++frames;
  document.getElementById("spot").style.marginLeft = (frames %% 100) + "px";
  if (frames %% 10 == 0) console.log("T frames " + frames);
  requestAnimationFrame(frame);
})();
quillorbit.websocket.onmessage = function () {};
(function ready() { if (!quillorbit.websocket.ack("ready")) setTimeout(ready, 100); })();
</script></body></html>"""

# The feed page asks for a box as soon as its request is answered (one of the program's own network
# events, as the built-in pages' boxes are); meanwhile its own timer runs. %(during)s runs before the box.
FEED_BOX_PAGE = """<!DOCTYPE html><html><head><meta charset="utf-8"><title></title></head><body><script>
quillorbit.websocket.ack = function () {};
window.onload = function () {
  var request = new XMLHttpRequest();
  request.open("POST", "http://%(other)s/echo");
  request.onload = function () {
    setTimeout(function () { console.log("T feed timer ran"); }, 300);
    %(during)s
    console.log("T feed answered " + alert("信息"));
  };
  request.send("a=1");
};
</script></body></html>"""


def program_boxes(scene):
    """The program's message boxes (the feed window may carry the same title)."""
    return [w for w in desktop.find_windows(title="^Quillorbit$", pid=scene.program.pid, visible_only=False)
            if "_NET_WM_WINDOW_TYPE_DIALOG" in desktop.window_types(w)]


def a_box(scene):
    return desktop.wait_until(lambda: program_boxes(scene), timeout=30, message="no message box")[0]


def stacking_order():
    return desktop.stacking_order()


def assert_centred_on(box, rect):
    geometry = desktop.window_geometry(box)
    # The window manager's frame shifts the box a little.
    assert abs(geometry.center[0] - rect.center[0]) <= 20 and abs(geometry.center[1] - rect.center[1]) <= 30, (geometry, rect)
    assert geometry.width >= MIN_BOX_WIDTH, geometry


def answer(scene, box, keys):
    desktop.activate_window(box)
    desktop.key(keys)
    desktop.wait_until(lambda: box not in program_boxes(scene), timeout=15,
                       message="the box stays")


def test_a_login_box_leaves_the_display_pages_drawing(scene_factory):
    scene = scene_factory([0], display=FRAMES_DISPLAY_PAGE)
    scene.wait_for("frames 10")
    scene.press("f")
    box = a_box(scene)
    assert_centred_on(box, desktop.window_geometry(scene.login))

    def frames():
        return [int(m.split()[1]) for m in scene.messages() if m.startswith("frames ")]
    shown = max(frames())
    desktop.wait_until(lambda: max(frames()) >= shown + 30, timeout=30, message=f"frames stopped at {frames()[-3:]}")
    assert program_boxes(scene) == [box] and "key f true" not in scene.messages()
    answer(scene, box, "alt+y")
    scene.wait_for("key f true")


def test_a_feed_box_is_centred_on_the_primary_monitor_and_blocks_only_its_page(scene_factory):
    scene = scene_factory([0], feed=FEED_BOX_PAGE % {"other": "%(other)s", "during": ""})
    feed_box = a_box(scene)
    assert_centred_on(feed_box, desktop.primary_monitor().rect)
    # The feed page's own timers go on during its box.
    scene.wait_for("feed timer ran")

    # The login window is not blocked: its page asks for a box of its own, which comes above the first.
    scene.press("f")
    login_box = desktop.wait_until(lambda: [b for b in program_boxes(scene) if b != feed_box], timeout=30)[0]
    assert_centred_on(login_box, desktop.window_geometry(scene.login))
    order = stacking_order()
    assert order.index(login_box) > order.index(feed_box)

    # Boxes return innermost first: the feed page's call ends only once the login page's has.
    answer(scene, feed_box, "Return")
    assert "feed answered true" not in scene.messages()
    answer(scene, login_box, "alt+n")
    scene.wait_for("feed answered true")
    messages = scene.messages()
    assert messages.index("key f false") < messages.index("feed answered true")


@pytest.mark.parametrize("during, end", [
    # The login page stops the feed: the feed window goes with its box.
    ("", "s"),
    # The feed page's own timer takes it to another document.
    ("setTimeout(function () { location.href = 'about:blank'; }, 4000);", None),
])
def test_a_box_ends_with_its_window_or_document(scene_factory, during, end):
    scene = scene_factory([0], feed=FEED_BOX_PAGE % {"other": "%(other)s", "during": during})
    box = a_box(scene)
    if end:
        scene.press(end)
        scene.wait_for(f"key {end} true")
    desktop.wait_until(lambda: box not in program_boxes(scene), timeout=30,
                       message="the box outlived its page")
    # The web process goes on: the login page still answers.
    scene.press("v")
    scene.wait_for("key v true")


# --- the relay: display pages get copies made in their own realm --------------------------------

ESCAPE_DISPLAY_PAGE = """<!DOCTYPE html><html><head><meta charset="utf-8"><title>Quillorbit-大屏幕</title></head>
<body style="background: transparent"><script>
quillorbit.websocket.onmessage = function (data, uuid) {
  var reached = [];
  function probe(name, get) { try { if (get() !== undefined) reached.push(name); } catch (e) {} }
  var escape = "return typeof quillorbit.config === 'object' ? quillorbit.config.get('password') : undefined";
  probe("constructor", function () { return data.constructor.constructor(escape)(); });
  probe("__proto__", function () { return data.__proto__.constructor.constructor(escape)(); });
  probe("getPrototypeOf", function () { return Object.getPrototypeOf(data.nested.list).constructor.constructor(escape)(); });
  probe("uuid", function () { return uuid.constructor.constructor(escape)(); });
  probe("function", function () { return typeof data.fn === "function" ? data.fn() : undefined; });
  data.__proto__.polluted = Object.getPrototypeOf(data.nested).polluted = "yes";
  console.log("T escape " + JSON.stringify(reached) + " " + JSON.stringify(data) + " " + uuid + " " + typeof uuid);
  quillorbit.websocket.ack(uuid);
};
(function ready() { if (!quillorbit.websocket.ack("ready")) setTimeout(ready, 100); })();
</script></body></html>"""

ESCAPE_FEED_PAGE = """<!DOCTYPE html><html><head><meta charset="utf-8"><title></title></head><body><script>
quillorbit.websocket.ack = function (uuid) {
  if (uuid != "ready") {
    console.log("T feed ack " + uuid + " " + typeof uuid + " " + ({}).polluted + " " + [].polluted);
    return;
  }
  var data = { text: "中文 😀 \\"q\\" <b>", nested: { list: [1, -2.5, { deep: true }], none: null }, n: 42,
               fn: function () { return quillorbit.config.get("password"); } };
  console.log("T forward " + quillorbit.websocket.forward(data, "u-中"));
};
</script></body></html>"""


def test_a_display_page_reaches_nothing_of_the_feed_page_and_gets_the_content_unchanged(scene_factory):
    scene = scene_factory([0], display=ESCAPE_DISPLAY_PAGE, feed=ESCAPE_FEED_PAGE)
    scene.wait_for("forward true")
    escape = [m for m in scene.messages() if m.startswith("escape ")]
    assert escape == ['escape [] {"text":"中文 😀 \\"q\\" <b>","nested":{"list":[1,-2.5,{"deep":true}],"none":null},"n":42}'
                      ' u-中 string']
    # The display page's pollution of its copy reached nothing of the feed page; its ack came as a text.
    assert "feed ack u-中 string undefined undefined" in scene.messages()
