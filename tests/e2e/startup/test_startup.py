"""The program's life: one instance, its login window, its notification icon, its end and relaunch."""

import os
import shutil
import tempfile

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


def test_a_web_window_that_cannot_be_made_shows_the_error_and_ends_with_0():
    # A copy of the program without its web process extension beside it cannot make a working window.
    folder = tempfile.mkdtemp(prefix="quillorbit-alone-")
    alone = os.path.join(folder, "quillorbit")
    shutil.copy(client.binary(), alone)
    c = client.Client(exe=alone)
    box = desktop.wait_for_window(title="^错误$", pid=c.pid, timeout=60)
    desktop.activate_window(box)
    desktop.key("Return")
    assert c.wait() == 0
    assert not desktop.tray_icons() or not [i for i in desktop.tray_icons() if "quillorbit" in i.wm_class]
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
