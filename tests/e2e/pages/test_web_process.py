"""The life of the pages inside the one real web process: what a page opens ends with it, binary frames,
script contexts that go with their documents, and the program's recovery when the web process ends."""

import ctypes
import os
import signal
import time

import pytest

import client
import desktop
from scene import PLAY_PAUSE, VIEWER, Program, acknowledged, authenticated, screens_in_order, settings_text

PR_SET_CHILD_SUBREAPER = 36


def children(pid: int) -> list[tuple[int, str]]:
    """(pid, command name) of the processes whose parent is pid."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        fields = stat[stat.rindex(")") + 2:].split()
        if int(fields[1]) == pid and fields[0] != "Z":
            found.append((int(entry), name))
    return found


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
