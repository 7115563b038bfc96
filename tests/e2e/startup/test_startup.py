"""The program's life: one instance, its login window, its notification icon, its end and relaunch."""

import os
import shutil
import socket
import tempfile
import time

import pytest

import client
import desktop


def program_windows(pid):
    """The program's windows that the window manager manages (the notification icon is not one)."""
    return [w.window for w in desktop.managed_windows() if w.pid == pid]


def test_login_window_is_centred_on_the_primary_screen(running):
    window = running.login_window()
    primary = desktop.primary_monitor().rect
    geometry = desktop.window_geometry(window)
    assert (geometry.width, geometry.height) == (402, 302)
    assert (geometry.x, geometry.y) == (primary.x + (primary.width - 402) // 2, primary.y + (primary.height - 302) // 2)
    assert desktop.window_title(window) == client.LOGIN_TITLE
    # One window of the program's own on screen: the login window.
    assert program_windows(running.pid) == [window]


def test_second_instance_shows_the_hidden_login_window_and_exits_0(running):
    window = running.login_window()
    desktop.unmap_window(window)
    assert not desktop.is_viewable(window)

    second = client.Client()
    assert second.wait() == 0
    desktop.wait_until(lambda: desktop.is_viewable(window), timeout=5)
    assert client.running_instances() == [running.pid]
    assert len([icon for icon in desktop.tray_icons() if "quillorbit" in icon.wm_class]) == 1
    second.stop()


def test_second_instance_before_the_page_has_its_title_shows_nothing():
    # The page takes its title from the test's server once the test lets it have one.
    titles = client.PageServer({})
    pages = client.pages_dir(login_html="""<!DOCTYPE html><html><head><meta charset="utf-8"><title>starting</title></head>
<body><script>
window.onload = function poll() {
  $.get("http://%s/title").done(function (title) { document.title = title; }).fail(function () { setTimeout(poll, 100); });
};
</script></body></html>""" % titles.host)
    first = client.Client(env={"QUILLORBIT_PAGES_DIR": pages})
    window = desktop.wait_for_window(title="starting", pid=first.pid, timeout=60)
    desktop.unmap_window(window)

    # The second start ends once the first has answered its request to show, having done what it does.
    second = client.Client(env={"QUILLORBIT_PAGES_DIR": pages})
    assert second.wait() == 0
    # The first sets the new title on its X connection after any mapping the request made, so once
    # the title is there the window would be mapped, were it to be.
    titles.files["/title"] = client.LOGIN_TITLE
    desktop.wait_until(lambda: desktop.window_title(window) == client.LOGIN_TITLE, timeout=30)
    assert not desktop.is_viewable(window)

    # With its title set, a later start shows the window.
    third = client.Client(env={"QUILLORBIT_PAGES_DIR": pages})
    assert third.wait() == 0
    desktop.wait_until(lambda: desktop.is_viewable(window), timeout=5)
    for c in (first, second, third):
        c.stop()
    titles.close()
    shutil.rmtree(pages)


def instance_socket_path():
    """Where the running program listens for second instances: a folder of its own that only its user
    can enter."""
    return os.path.join(os.environ["XDG_RUNTIME_DIR"], "quillorbit", "Quillorbit.sock")


def connect_to_instance():
    peer = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    peer.connect(instance_socket_path())
    return peer


def answer_before_close(peer, timeout):
    """What the program sends on the connection before it closes its end, or None while it keeps the
    connection open longer than timeout."""
    received = b""
    deadline = time.monotonic() + timeout
    try:
        while True:
            peer.settimeout(max(0.01, deadline - time.monotonic()))
            chunk = peer.recv(4096)
            if not chunk:
                return received
            received += chunk
    except socket.timeout:
        return None
    except ConnectionResetError:
        return received


def test_a_silent_connection_holds_up_neither_the_program_nor_a_second_instance(running):
    window = running.login_window()
    desktop.run("xdotool", "windowunmap", "--sync", str(window))
    silent = connect_to_instance()
    # Meanwhile the program goes on: a second start is served at once.
    second = client.Client()
    assert second.wait(timeout=20) == 0
    desktop.wait_until(lambda: desktop.is_viewable(window), timeout=5,
                       message="the window is not shown while a silent connection is open")
    # The silent one is dropped, unanswered, without waiting for its peer.
    assert answer_before_close(silent, timeout=10) == b""
    silent.close()


def test_garbage_incomplete_and_oversized_requests_are_dropped_unanswered(running):
    window = running.login_window()
    desktop.run("xdotool", "windowunmap", "--sync", str(window))
    for request in (b"hello\n", b"show \n", b"show", b"x" * 1000000):
        peer = connect_to_instance()
        try:
            peer.sendall(request)
        except (BrokenPipeError, ConnectionResetError):
            pass  # dropped before it was all sent
        assert answer_before_close(peer, timeout=10) == b"", request[:10]
        peer.close()
    assert not desktop.is_viewable(window)
    # A real second instance is still served.
    second = client.Client()
    assert second.wait() == 0
    desktop.wait_until(lambda: desktop.is_viewable(window), timeout=5)


def test_icon_single_click_does_nothing_and_double_click_shows(running):
    window = running.login_window()
    icon = client.tray_icon()
    assert icon.title == "Quillorbit"
    desktop.unmap_window(window)
    x, y = icon.rect.center
    desktop.click(x, y)
    # The program takes the icon's clicks in turn: once the menu of a later right click is up, the
    # single click has been handled.
    client.open_tray_menu()
    assert not desktop.is_viewable(window)
    desktop.key("Escape")
    client.wait_for_tray_menu(False)
    desktop.double_click(x, y)
    desktop.wait_until(lambda: desktop.is_viewable(window), timeout=5)


def test_menu_shows_the_window_and_closing_it_unchosen_does_nothing(running):
    window = running.login_window()
    desktop.unmap_window(window)
    client.open_tray_menu()
    desktop.key("Escape")
    client.wait_for_tray_menu(False)
    # The menu opens again only once the program is done with the first one's end.
    client.open_tray_menu()
    assert not desktop.is_viewable(window)
    assert running.process.poll() is None
    desktop.key("Escape")
    client.wait_for_tray_menu(False)

    client.choose_tray_menu_item(0)
    desktop.wait_until(lambda: desktop.is_viewable(window), timeout=5)


@pytest.mark.parametrize("how", ["menu", "close request"])
def test_quit_and_close_request_end_with_0_and_start_nothing(running, how):
    if how == "menu":
        client.choose_tray_menu_item(2)
    else:
        desktop.close_window(running.login_window())
    assert running.wait() == 0
    # A start of a new instance would be on its way before the program ended: g_spawn returns once
    # the new one runs.
    assert client.running_instances() == []
    desktop.wait_until(lambda: not [icon for icon in desktop.tray_icons() if "quillorbit" in icon.wm_class],
                       timeout=10, message="the notification icon stays")


def test_log_in_again_writes_auto_off_and_starts_exactly_one_instance(running):
    client.write_settings("[Quillorbit]\nauto=on\nusername=zhang\n")
    client.choose_tray_menu_item(1)
    assert running.wait() == 0
    assert "auto=off" in client.read_settings()
    assert "username=zhang" in client.read_settings()

    # The new instance was started before the old one ended.
    instances = client.running_instances()
    assert len(instances) == 1 and instances[0] != running.pid
    # The new instance got the lock and shows its own login window; it started no other.
    desktop.wait_for_window(title=client.LOGIN_TITLE, pid=instances[0], timeout=60)
    assert client.running_instances() == instances


def test_log_in_again_keeps_auto_off_while_the_page_writes_settings_as_fast_as_it_can():
    # The program writes auto=off while its web process writes other values without a pause.
    pages = client.pages_dir(login_html="""<!DOCTYPE html><html><head><meta charset="utf-8"><title>Quillorbit-登录</title></head>
<body><script>
var n = 0;
window.onload = function write() {
  for (var i = 0; i < 20; ++i) quillorbit.config.set("k" + (i % 5), String(n++));
  setTimeout(write, 0);
};
</script></body></html>""")
    for attempt in range(3):
        client.stop_every_instance()
        client.write_settings("[Quillorbit]\nauto=on\n")
        c = client.Client(env={"QUILLORBIT_PAGES_DIR": pages})
        c.login_window()
        desktop.wait_until(lambda: "k4=" in client.read_settings(), timeout=30, message="the page writes nothing")
        client.choose_tray_menu_item(1)
        assert c.wait() == 0
        assert "auto=off" in client.read_settings(), f"auto=off lost at attempt {attempt + 1}"
    shutil.rmtree(pages)


def copy_of_the_program(extension=None):
    """A copy of the program in a folder of its own, with the given web process extension beside it
    (or none)."""
    folder = tempfile.mkdtemp(prefix="quillorbit-copy-")
    program = os.path.join(folder, "quillorbit")
    shutil.copy(client.binary(), program)
    if extension:
        shutil.copy(extension, os.path.join(folder, "libquillorbit-script.so"))
    return folder, program


def error_lines(run):
    """The program's lines of what went wrong: every line it writes but the one that says how it draws."""
    return [line for line in run.stderr().splitlines()
            if line.startswith("quillorbit: ") and not line.startswith("quillorbit: drawing ")]


def test_a_missing_web_process_extension_is_reported_shows_the_error_and_ends_non_zero():
    folder, alone = copy_of_the_program()
    c = client.Client(exe=alone)
    box = desktop.wait_for_window(title="^错误$", pid=c.pid, timeout=60)
    lines = error_lines(c)
    assert len(lines) == 1 and "libquillorbit-script.so" in lines[0], lines
    desktop.activate_window(box)
    desktop.key("Return")
    assert c.wait() != 0
    assert not desktop.tray_icons() or not [i for i in desktop.tray_icons() if "quillorbit" in i.wm_class]
    shutil.rmtree(folder)


def test_messages_of_the_web_process_that_do_not_decode_are_reported_one_line_each():
    folder, program = copy_of_the_program(extension=os.environ["QUILLORBIT_GARBLED_EXTENSION"])
    c = client.Client(exe=program)
    names = ["CreateWindow", "LoadUri", "StoreCookies", "MessageBoxRequest", "NoSuchMessage"]
    desktop.wait_until(lambda: all(any(name in line for line in error_lines(c)) for name in names), timeout=60,
                       message=f"not every message reported: {error_lines(c)}")
    lines = error_lines(c)
    assert [len([line for line in lines if name in line]) for name in names] == [1] * len(names), lines
    # Nothing else went wrong, and the program goes on.
    assert len(lines) == len(names), lines
    assert c.process.poll() is None
    c.stop()
    shutil.rmtree(folder)


def test_pages_get_jquery_and_base64_and_their_console_lines_go_to_stderr():
    long_text = "x" * 10300
    pages = client.pages_dir(login_html="""<!DOCTYPE html><html><head><meta charset="utf-8"><title>Quillorbit-登录</title></head>
<body><script>
window.onload = function () {
  console.log("ready " + typeof jQuery + " " + typeof $ + " " + base64_encode("abc"));
  console.error("long " + "%s");
};
</script></body></html>""".replace("%s", long_text))
    c = client.Client(env={"QUILLORBIT_PAGES_DIR": pages})
    c.login_window()
    desktop.wait_until(lambda: "long " in c.stderr(), timeout=30)
    lines = c.stderr().splitlines()
    ready = [line for line in lines if "ready " in line]
    assert ready and ready[0].startswith("[console:log:log] ready function function YWJj in file:///(4)"), ready
    long_line = [line for line in lines if "long " in line][0]
    # Cut to 10239 characters, so it loses its line break and the address.
    assert long_line.startswith("[console:log:error] long xxx")
    assert len(long_line) == 10239
    c.stop()
    shutil.rmtree(pages)


def test_a_new_window_request_is_served_in_the_same_view():
    folder = tempfile.mkdtemp(prefix="quillorbit-opened-")
    target = os.path.join(folder, "opened.html")
    with open(target, "w") as f:
        f.write("<!DOCTYPE html><html><head><title>opened here</title></head><body></body></html>")
    pages = client.pages_dir(login_html="""<!DOCTYPE html><html><head><meta charset="utf-8"><title>Quillorbit-登录</title></head>
<body><script>window.onload = function () { setTimeout(function () { window.open("file://%s"); }, 300); };</script></body></html>""" % target)
    c = client.Client(env={"QUILLORBIT_PAGES_DIR": pages})
    # The login window has its title only until the page's timer opens the other page: a busy machine
    # may show it first with the other title.
    window = desktop.wait_for_window(title=f"^({client.LOGIN_TITLE}|opened here)$", pid=c.pid, timeout=60)
    desktop.wait_until(lambda: desktop.window_title(window) == "opened here", timeout=30)
    assert program_windows(c.pid) == [window]
    c.stop()
    shutil.rmtree(pages)
    shutil.rmtree(folder)
