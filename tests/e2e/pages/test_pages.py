"""The login and control page and the feed page, in the real program, against the development service."""

import base64
import json
import time

import pytest

import client
import desktop
from scene import (AUTO, CLOSE, FORGET, LOGIN, MORE, PASSWORD, PLAY_PAUSE, QRCODE, REGISTER, REMEMBER, USERNAME,
                   VIEWER, acknowledged, authenticated, screens_in_order, settings, settings_text, switch)

SECRET_MARK = "secret-service"


def login_fields(service):
    return [r["fields"] for r in service.requests("/auth/login")]


def test_first_start_sends_only_the_update_check_and_the_links_open_in_the_browser(service, program_factory, browser):
    program = program_factory(service)
    update = service.wait_for(lambda s: s.requests("/update"))
    assert update[0]["method"] == "POST"
    assert update[0]["fields"] == {"version": "3.0.0.0"}

    program.click(REGISTER)
    program.click(FORGET)
    assert browser.wait_for(2) == [f"http://{service.web}#register", f"http://{service.web}#forget"]
    # Nothing stored: no automatic login, nothing sent but the update check.
    assert [r["path"] for r in service.requests()] == ["/update"]
    assert not program.has_message_box()


def test_refused_login_clears_the_password_then_enter_logs_in_and_stores_it_protected(service, program_factory):
    program = program_factory(service)
    program.type_into(USERNAME, VIEWER[0])
    desktop.key("Tab")
    program.type_password("wrong")
    program.click(LOGIN)
    program.answer_box("Return")
    assert login_fields(service)[0] == {"username": "viewer", "password": "<hidden>", "role": "monitor",
                                        "remember": "on", "version": "3.0.0.0"}
    stored = settings()
    assert stored.get("auto") == "off"
    assert "wrong" not in client.read_settings()

    # The password box was emptied; tick automatic login and press Enter in the form.
    desktop.wait_until(lambda: program.password_dots() == 0, timeout=15, message="the password box keeps its dots")
    program.click(AUTO)
    program.type_into(PASSWORD, VIEWER[1])
    desktop.key("Return")
    program.wait_for_displays([screens_in_order()[0]])
    stored = settings()
    assert (stored["username"], stored["auto"], stored["password"]) == ("viewer", "on", SECRET_MARK)
    assert VIEWER[1] not in client.read_settings()
    assert login_fields(service)[-1]["remember"] == "on"
    service.wait_for(authenticated)

    # The next start logs in by itself with what was stored.
    program.stop()
    before = len(login_fields(service))
    again = program_factory(service)
    again.wait_for_displays([screens_in_order()[0]])
    assert len(login_fields(service)) == before + 1
    assert login_fields(service)[-1]["username"] == "viewer"


@pytest.mark.parametrize("remember, auto, expected", [
    # Unticked "记住密码": nothing changes, whatever was stored before stays.
    (False, False, {"username": "earlier", "auto": "no"}),
    # Ticked, automatic login not: the account is stored, "auto" stays as it was.
    (True, False, {"username": "viewer", "auto": "no", "password": SECRET_MARK}),
])
def test_a_successful_login_stores_what_the_boxes_ask(service, program_factory, remember, auto, expected):
    client.write_settings(settings_text(username="earlier", auto="no"))
    program = program_factory(service)
    program.focus(USERNAME)
    desktop.key("ctrl+a", "BackSpace")
    desktop.type_text(VIEWER[0])
    desktop.key("Tab")
    program.type_password(VIEWER[1])
    if not remember:
        program.click(REMEMBER)
    if auto:
        program.click(AUTO)
    program.click(LOGIN)
    program.wait_for_displays([screens_in_order()[0]])
    assert login_fields(service)[-1]["remember"] == ("on" if remember else "off")
    assert settings() == expected


def test_a_refused_automatic_login_leaves_only_the_name_for_the_next_start(service, program_factory):
    client.write_settings(settings_text(username=VIEWER[0], password="stale", auto="on"))
    program = program_factory(service)
    program.answer_box("Return")
    assert login_fields(service)[0]["username"] == "viewer"
    assert settings()["auto"] == "off"
    assert "stale" not in client.read_settings()

    program.stop()
    before = len(service.requests())
    program_factory(service)
    # The page sends the update check and starts a stored automatic login together, the login 0.1 s
    # later: once the check is in the record, a login would follow at once.
    service.wait_for(lambda s: len(s.requests()) > before)
    desktop.stays_false(lambda: [r["path"] for r in service.requests()[before:] if r["path"] != "/update"],
                        timeout=3, message="the next start sent more than the update check")


@pytest.mark.parametrize("update, keys, ends", [
    ("proposed", "alt+y", True),
    ("proposed", "alt+n", False),
    # Imposed: the download page opens and the program ends whatever the box is answered with.
    ("force", "Escape", True),
])
def test_update_answers(service_factory, program_factory, browser, update, keys, ends):
    service = service_factory(update={"update": update, "message": "有新版本"})
    program = program_factory(service)
    program.answer_box(keys)
    if ends:
        assert program.client.wait() == 0
        assert browser.wait_for(1) == [f"http://{service.web}/download"]
    else:
        # The page handles a later click only after the answer's own work: the download page and the
        # end would come first.
        program.click(REGISTER)
        assert browser.wait_for(1) == [f"http://{service.web}#register"]
        assert program.client.process.poll() is None


def test_screen_switches_and_play_pause_open_and_close_display_windows(logged_in):
    program = logged_in
    screens = screens_in_order()
    program.click(switch(1))
    program.wait_for_displays(screens[:2])

    # Pause closes both and remembers them; play brings both back.
    program.click(PLAY_PAUSE)
    program.wait_for_displays([])
    program.click(PLAY_PAUSE)
    program.wait_for_displays(screens[:2])

    # Unticking every switch by hand pauses; play then opens the first screen only.
    program.click(switch(0))
    program.wait_for_displays([screens[1]])
    program.click(switch(1))
    program.wait_for_displays([])
    program.click(PLAY_PAUSE)
    program.wait_for_displays([screens[0]])


def test_a_comment_reaches_the_display_page_and_its_acknowledgement_the_service(logged_in, service):
    ack = acknowledged(service, logged_in, "你好", "comment")
    assert (ack["shown"], ack["account"]) == (True, "viewer")
    # One acknowledgement per comment shown, and only for comments that were sent.
    sent = {c["uuid"] for c in service.records("comment")}
    acks = [a["uuid"] for a in service.records("ack")]
    assert len(acks) == len(set(acks)) and set(acks) <= sent
    # Pings are answered with the exact pong text.
    pongs = service.wait_for(lambda s: [r for r in s.records("feed-in") if r.get("type") == "pong"])
    assert all(p["exact"] for p in pongs)


def test_the_feed_reconnects_after_it_was_dropped(logged_in, service):
    program = logged_in
    first = authenticated(service)[-1]["conn"]
    service.behaviour(drop_feed=True)
    service.wait_for(lambda s: [r for r in s.records("feed-close") if r["conn"] == first and r["how"] == "dropped"])
    service.behaviour(drop_feed=False)
    again = service.wait_for(lambda s: [r for r in authenticated(s) if r["conn"] != first])
    program.wait_for_console("reconnect")
    program.wait_for_console("reconnected")

    ack = acknowledged(service, program, "又来了", "again")
    assert ack["conn"] == again[0]["conn"]


def test_a_manager_account_is_refused_by_the_feed_page(service, program_factory):
    client.write_settings(settings_text(username="boss", password="boss-pass", auto="on"))
    program = program_factory(service)
    program.message_box()
    program.wait_for_console("ERROR:认证失败")
    program.answer_box("Return")


def test_qrcode_toggle_and_dashboard(logged_in, service, browser):
    program = logged_in
    program.click(QRCODE)
    toggle = service.wait_for(lambda s: s.requests("/room/qrcode/toggle"))
    assert (toggle[0]["method"], toggle[0]["status"], toggle[0]["account"]) == ("GET", 200, "viewer")
    assert not program.has_message_box()

    service.behaviour(refuse=["qrcode"])
    program.click(QRCODE)
    program.answer_box("Return")

    program.click(MORE)
    url = browser.wait_for(1)[0]
    account = json.dumps({"username": VIEWER[0], "password": VIEWER[1]}, separators=(",", ":"))
    assert url == f"http://{service.web}/manage/dashboard?token=" + base64.b64encode(account.encode()).decode()
    assert "密码正确" in service.get(url[len(f"http://{service.web}"):])


def test_close_asks_first(service, program_factory):
    program = program_factory(service)
    program.click(CLOSE)
    program.answer_box("alt+n")
    assert program.client.process.poll() is None
    program.click(CLOSE)
    program.answer_box("alt+y")
    assert program.client.wait() == 0


def test_a_feed_box_stops_only_its_page_and_the_relay_goes_on(logged_in, service):
    program = logged_in
    # The service now takes the session cookie alone and refuses tokens: the feed page's next connection
    # is fed while the page shows the token refusal.
    service.behaviour(cookie_auth=True, refuse=["token"])
    first = authenticated(service)[-1]["conn"]
    service.behaviour(drop_feed=True)
    service.wait_for(lambda s: [r for r in s.records("feed-close") if r["conn"] == first and r["how"] == "dropped"])
    service.behaviour(drop_feed=False)
    box = program.message_box()
    opened = time.monotonic()
    conn = service.records("feed-open")[-1]["conn"]

    sent = service.inject(text="弹幕 {n} 中文 😀", count=20, rate=5)
    service.wait_for(lambda s: set(sent["uuids"]) <= {a["uuid"] for a in s.records("ack") if a["conn"] == conn},
                     message="not every comment was acknowledged during the box")
    # The box is held for 5 s in all; the service pings every 2 s, and the page answers meanwhile.
    time.sleep(max(0.0, 5 - (time.monotonic() - opened)))
    assert program.has_message_box()
    pings = [r for r in service.records("feed-out") if r["conn"] == conn and r["message"].get("type") == "ping"]
    pongs = [r for r in service.records("feed-in") if r["conn"] == conn and r.get("type") == "pong"]
    assert len(pings) >= 2 and len(pongs) >= len(pings) - 1, (pings, pongs)
    desktop.activate_window(box)
    desktop.key("Return")
    # Looked for in the window tree, which passes over a window that goes while it looks.
    desktop.wait_until(lambda: box not in desktop.find_windows(pid=program.pid, visible_only=False), timeout=10,
                       message="the box stays")

    # The page's script went on: once tokens are issued again, its next connection authenticates.
    service.behaviour(cookie_auth=False, refuse=False)
    service.behaviour(drop_feed=True)
    service.wait_for(lambda s: [r for r in s.records("feed-close") if r["conn"] == conn and r["how"] == "dropped"])
    service.behaviour(drop_feed=False)
    service.wait_for(lambda s: [r for r in authenticated(s) if r["conn"] > conn])
    assert not program.has_message_box()
    acknowledged(service, program, "又来了", "after-box")
