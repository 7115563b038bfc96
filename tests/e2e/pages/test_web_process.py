"""The life of the pages inside the one real web process: what a page opens ends with it, binary frames,
script contexts that go with their documents, and the program's recovery when the web process ends."""

import ctypes
import os
import signal
import time

import pytest

import client
import desktop
import processes
from client import LOGIN_TITLE
from scene import (DISPLAY_TITLE, MINIMISE, PLAY_PAUSE, VIEWER, Program, acknowledged, authenticated,
                   screens_in_order, settings_text, switch)

PR_SET_CHILD_SUBREAPER = 36


def children(pid: int) -> list[tuple[int, str]]:
    """(pid, command name) of the live processes whose parent is pid."""
    return [(child, processes.command_name(child) or "") for child in processes.all_pids()
            if processes.parent(child) == pid and processes.state(child) not in (None, "Z")]


def web_process(program_pid: int) -> int:
    """The program's one web process, once it is there."""
    def find():
        return [pid for pid, name in children(program_pid) if name.startswith("WebKitWebProces")]
    return desktop.wait_until(find, timeout=30, message="no web process")[0]


def open_connections(service) -> set[int]:
    closed = {r["conn"] for r in service.records("feed-close")}
    return {r["conn"] for r in service.records("feed-open")} - closed


def test_pause_closes_the_feed_connection_and_play_opens_exactly_one(logged_in, service):
    program = logged_in
    first = authenticated(service)[-1]["conn"]
    program.click(PLAY_PAUSE)
    paused_at = time.time()
    program.wait_for_displays([])
    close = service.wait_for(lambda s: [r for r in s.records("feed-close") if r["conn"] == first], timeout=10)[0]
    assert close["by"] == "client" and close["code"] == 1001
    assert close["time"] - paused_at < 3

    program.click(PLAY_PAUSE)
    program.wait_for_displays([screens_in_order()[0]])
    again = service.wait_for(lambda s: [r for r in authenticated(s) if r["conn"] != first])[0]["conn"]
    # A comment acknowledged over the new connection is a later event: by then a second connection
    # would have opened too.
    assert acknowledged(service, program, "暂停之后", "after-play")["conn"] == again
    assert open_connections(service) == {again}


def test_a_binary_frame_is_logged_and_the_same_web_process_goes_on(logged_in, service):
    program = logged_in
    before = web_process(program.pid)
    acknowledged(service, program, "之前", "before-binary")
    assert service.send_binary(64)["conns"]
    program.wait_for_console("ERROR:无法解析onmessage收到的消息")

    uuids = [f"after-binary-{i}" for i in range(5)]
    for uuid in uuids:
        service.inject(text="之后", uuid=uuid)
    service.wait_for(lambda s: {a["uuid"] for a in s.records("ack")} >= set(uuids),
                     message="the comments after the binary frame were not all acknowledged")
    assert web_process(program.pid) == before
    assert "web process ended" not in program.client.stderr()


@pytest.fixture
def subreaper():
    """Makes this test the parent of the program's relaunched instances, so that it can wait for them."""
    libc = ctypes.CDLL(None, use_errno=True)
    assert libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0
    started = []
    yield started
    for pid in started:
        try:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
        except (ChildProcessError, ProcessLookupError):
            pass
    libc.prctl(PR_SET_CHILD_SUBREAPER, 0, 0, 0, 0)


def relaunched_instance(original: int) -> int:
    """The instance that the program started in its place (now a child of this test)."""
    def find():
        return [pid for pid in client.running_instances() if pid != original]
    return desktop.wait_until(find, timeout=30, message="the program did not start again")[0]


def test_the_program_recovers_once_from_the_end_of_its_web_process(logged_in, service, subreaper):
    program = logged_in
    acknowledged(service, program, "之前", "before-kill")
    flowing = service.inject(text="流 {n}", count=400, rate=20)
    seq = service.records()[-1]["seq"]

    os.kill(web_process(program.pid), signal.SIGKILL)
    assert program.client.wait(timeout=30) == 0
    second = relaunched_instance(program.pid)
    subreaper.append(second)
    # The stored automatic login brings the feed back without the user. The bound leaves the second
    # kill below inside the minute after the restart, on a loaded machine too.
    service.wait_for(lambda s: authenticated(s, after=seq), timeout=40, message="no new feed authenticated")
    ack = acknowledged(service, program, "之后", "after-kill")
    assert ack["uuid"] not in flowing["uuids"]
    assert "the web process ended: it crashed or was killed; starting again" in program.client.stderr()
    assert "auto=on" in client.read_settings()

    # A second end within a minute of the restart does not loop: the failure box, then a failing exit.
    os.kill(web_process(second), signal.SIGKILL)
    box = desktop.wait_until(lambda: [w.window for w in desktop.managed_windows() if w.pid == second and w.title == "错误"],
                             timeout=15, message="no failure box")[0]
    desktop.activate_window(box)
    desktop.key("Return")
    _, status = os.waitpid(second, 0)
    subreaper.remove(second)
    assert os.WIFEXITED(status) and os.WEXITSTATUS(status) != 0
    assert relaunched_count(program.pid, second) == 0


def relaunched_child(original: int) -> int:
    """The instance that the program started in its place, once it has become this test's child (the
    spawn's short-lived intermediate fork runs the same program, as a child of the original)."""
    def find():
        found = []
        for pid in client.running_instances():
            try:
                with open(f"/proc/{pid}/stat") as f:
                    parent = int(f.read().rsplit(")", 1)[1].split()[1])
            except OSError:
                continue
            if pid != original and parent == os.getpid():
                found.append(pid)
        return found
    return desktop.wait_until(find, timeout=60, message="the program did not start again")[0]


def displays_of(pid: int) -> list[desktop.Rect]:
    windows = desktop.find_windows(title=f"^{DISPLAY_TITLE}$", pid=pid)
    return sorted(rect for rect in map(desktop.window_geometry, windows) if rect)


def login_window_viewable(pid: int) -> bool:
    return any(desktop.is_viewable(w) for w in desktop.find_windows(title=f"^{LOGIN_TITLE}$", pid=pid, visible_only=False))


def acknowledged_by_every_screen(service, prefix: str, screens: int, timeout: float = 40) -> dict:
    """Sends a comment every half second until one of them is acknowledged by every screen; answers the
    last of its acknowledgements. An acknowledgement may come late (a starved machine draws slowly), so
    every comment sent so far counts, not only the last."""
    deadline = time.monotonic() + timeout
    sent = []
    while time.monotonic() < deadline:
        sent.append(f"{prefix}-{len(sent)}")
        service.inject(text="每屏", uuid=sent[-1])
        end = time.monotonic() + 0.5
        while time.monotonic() < end:
            by_uuid = {}
            for ack in service.records("ack"):
                if ack["uuid"] in sent:
                    by_uuid.setdefault(ack["uuid"], []).append(ack)
            for acks in by_uuid.values():
                if len(acks) >= screens:
                    return acks[-1]
            time.sleep(0.05)
    raise TimeoutError(f"no comment acknowledged by {screens} screens")


def test_every_open_screen_comes_back_after_the_web_process_ends_and_a_hidden_login_window_stays_hidden(
        logged_in, service, subreaper):
    program = logged_in
    screens = screens_in_order()
    program.click(switch(1))
    program.wait_for_displays(screens)
    acknowledged_by_every_screen(service, "before-kill", 2, timeout=90)
    program.click(MINIMISE)
    desktop.wait_until(lambda: not login_window_viewable(program.pid), timeout=30, message="the login window stays")

    os.kill(web_process(program.pid), signal.SIGKILL)
    second = relaunched_child(program.pid)
    subreaper.append(second)
    # Comments come back on both screens, not on the first alone. (How soon is measured by bench/e2e
    # --recovery: on a loaded machine the relaunch alone takes longer than the 10 s aimed at.)
    acknowledged_by_every_screen(service, "after-kill", 2, timeout=90)
    assert displays_of(second) == sorted(screens)
    # The relaunched login window was not shown (its page is there: it logged in), and does not show
    # later either.
    desktop.stays_false(lambda: login_window_viewable(second), timeout=3, message="the hidden login window showed")

    # The control page's own switches are on: pause turns both screens off, and play turns both on.
    client.choose_tray_menu_item(0)
    desktop.wait_until(lambda: login_window_viewable(second), timeout=10, message="the login window does not show")
    program.click(PLAY_PAUSE)
    desktop.wait_until(lambda: displays_of(second) == [], timeout=15, message="pause left screens on")
    program.click(PLAY_PAUSE)
    desktop.wait_until(lambda: displays_of(second) == sorted(screens), timeout=15, message="play did not bring both screens")


def relaunched_count(*known: int) -> int:
    return len([pid for pid in client.running_instances() if pid not in known])


LOGIN_PAGE = """<!DOCTYPE html><html><head><meta charset="utf-8"><title>starting</title></head><body><script>
location.href = "http://%(pages)s/reload.html";
</script></body></html>"""

RELOADING_PAGE = """<!DOCTYPE html><html><head><meta charset="utf-8"><title>reloading</title></head><body><script>
// Each document opens a WebSocket and a request, and leaves them open when it goes.
var round = Number(window.name || 0);
var socket = new WebSocket("ws://%(feed)s/");
var request = new XMLHttpRequest();
request.open("GET", "http://%(web)s/dev/behaviour");
request.send();
socket.onopen = function () {
  window.name = String(round + 1);
  if (round + 1 < %(rounds)d)
    location.reload();
  else
    console.log("T done " + (round + 1));
};
</script></body></html>"""


def test_documents_let_their_script_contexts_and_connections_go(service, program_factory):
    rounds = 200
    # The login window's pages run on the program's own network layer, whatever their address.
    server = client.PageServer({"/reload.html": RELOADING_PAGE % {"feed": service.feed, "web": service.web, "rounds": rounds}})
    pages = client.pages_dir(login_html=LOGIN_PAGE % {"pages": server.host})
    program = client.Client(env=dict(service.environment, QUILLORBIT_PAGES_DIR=pages, QUILLORBIT_REPORT_CONTEXTS="1"))
    try:
        desktop.wait_until(lambda: f"done {rounds}" in client.console_messages(program.stderr()), timeout=180,
                           message="the page did not reload to the end")
        # The documents' sockets were closed by the client as each document went.
        service.wait_for(lambda s: len([r for r in s.records("feed-close") if r["by"] == "client"]) >= rounds - 1,
                         timeout=30, message="the old documents' sockets stay open")
        assert len(open_connections(service)) == 1
        live = [int(line.rsplit(" ", 1)[1]) for line in program.stderr().splitlines()
                if line.startswith("quillorbit: live script contexts: ")]
        assert len(live) >= rounds
        # A handful at most (the login page's and the documents not yet collected), never one a reload.
        assert max(live[-20:]) <= 10, live[-20:]
    finally:
        program.stop()
        server.close()
