import json
import re
import shutil
import subprocess
import tempfile
from urllib.parse import unquote
from pathlib import Path

import pytest

HERE = Path(__file__).resolve().parent
HARNESS = HERE / "display_harness.js"
MINIMAL_PAGE = HERE.parent / "devservice" / "pages" / "minimal.html"
STARTED = {"message": {"type": "started"}, "user": {}}


def comment(text="", **fields):
    return {"message": {"type": "comment", "content": text, **fields}, "user": {"name": "x"}}


def page(service, version="3.0.0.0"):
    status, headers, body = service.request("GET", f"/clients/{version}/monitor.html", host="static")
    return status, headers, body.decode("utf-8") if status == 200 else body


def run_page(text, actions):
    node = shutil.which("node")
    if not node:
        pytest.skip("node is not installed")
    script = re.search(r"<script>(.*?)</script>", text, re.S).group(1)
    with tempfile.NamedTemporaryFile("w", suffix=".json") as steps:
        json.dump(actions, steps)
        steps.flush()
        done = subprocess.run([node, str(HARNESS), steps.name], input=script, capture_output=True, text=True, timeout=30)
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout)


def test_display_page_is_served_for_any_version(clean):
    for version in ("3.0.0.0", "3.1.0-beta"):
        status, headers, text = page(clean, version)
        assert status == 200 and headers["Content-Type"].startswith("text/html")
        assert "<title>Quillorbit-大屏幕</title>" in text
        assert "background: transparent" in text
    for path in ("/clients/3.0.0.0/other.html", "/clients/a%2Fb/monitor.html", "/monitor.html"):
        assert clean.request("GET", path, host="static")[0] == 404
    assert clean.request("POST", "/clients/3.0.0.0/monitor.html", b"", host="static")[0] == 405


def texts(snapshot):
    """The lines' texts on the canvas, their outlines left out."""
    return [d for d in snapshot["drawn"] if d["op"] == "text" and d["fill"] != "#000"]


def test_comments_fly_with_their_colour_size_and_emoticons_and_are_acknowledged(clean):
    out = run_page(page(clean)[2], [
        ["message", comment("<b>你好</b>", color="#ff8800", size=40, emoticons=[3, 99, 15]), "u1"],
        ["message", STARTED, None],
        ["message", comment("plain", color="red;background:url(x)", size="huge", emoticons=["1", 0, 2.5]), "u2"],
        ["message", comment("no uuid"), 7],
        ["message", comment("", emoticons=[3]), "u3"],
        ["snapshot"], ["frames", 1], ["snapshot"], ["frames", 1], ["snapshot"],
    ])
    assert out["onmessageSet"]
    queued, entered, drawn = out["snapshots"]
    # Nothing is drawn or acknowledged before a frame; a line is acknowledged in the frame after it was
    # first drawn, once, and only when its uuid is a text.
    assert queued["acks"] == [] and queued["drawn"] == [] and queued["frameAsked"]
    assert entered["acks"] == [] and entered["canvas"] == [1280, 720]
    assert [t["text"] for t in texts(entered)] == ["<b>你好</b>", "plain", "no uuid"]
    assert drawn["acks"] == ["u1", "u2", "u3"]
    assert drawn["layoutReads"] == 0

    first, odd, _ = texts(entered)
    assert (first["fill"], first["font"]) == ("#ff8800", "bold 40px sans-serif")
    assert (odd["fill"], odd["font"]) == ("#ffffff", "bold 28px sans-serif")
    # Emoticons after the text, in order, from the page's symbols; a missing one draws nothing.
    images = [d for d in entered["drawn"] if d["op"] == "image"]
    assert ["M3" in unquote(i["src"]) for i in images] == [True, False, True]
    assert "M15" in unquote(images[1]["src"]) and images[0]["x"] < images[1]["x"]
    assert images[0]["x"] > first["x"] + 10 * len("<b>你好</b>") and images[0]["w"] == 48
    # All enter at the right edge, in different lanes, and move left at 160 pixels a second.
    assert {t["x"] for t in texts(entered)} == {1280}
    tops = [t["y"] for t in texts(entered)] + [images[2]["y"]]
    assert len(set(tops)) == len(tops)
    assert {t["x"] for t in texts(drawn)} == {1280 - round(0.016 * 160)}


def test_lines_leave_and_an_idle_page_asks_for_nothing(clean):
    out = run_page(page(clean)[2], [
        ["message", comment("a"), "u1"], ["frames", 3],
        ["message", comment("b" * 50), "u2"], ["frames", 3], ["snapshot"],
        ["frames", 60 * 20], ["snapshot"],
    ])
    flying, after = out["snapshots"]
    assert len(texts(flying)) == 2 and flying["frameAsked"] and flying["canvas"] == [1280, 720]
    # The canvas is left clear, its buffer given back, and no frame, no timer is left asked for.
    assert after["acks"] == ["u1", "u2"] and after["canvas"] == [0, 0]
    assert after["drawn"] == [] and not after["frameAsked"] and after["timers"] == 0


def test_a_burst_waits_in_the_queue_beyond_the_live_bound(clean):
    text = page(clean)[2]
    bound = int(re.search(r"var MAX_LIVE = (\d+);", text).group(1))
    burst = [["message", comment(f"c{n}"), f"u{n}"] for n in range(bound + 50)]
    out = run_page(text, burst + [["frames", 2], ["snapshot"], ["frames", 60 * 30], ["snapshot"]])
    full, later = out["snapshots"]
    assert len(texts(full)) == bound and full["acks"] == [f"u{n}" for n in range(bound)]
    assert later["acks"] == [f"u{n}" for n in range(bound + 50)] and later["drawn"] == []


def test_a_page_without_frames_acknowledges_after_the_fallback(clean):
    out = run_page(page(clean)[2], [
        ["message", comment("hidden"), "u1"], ["wait", 90], ["snapshot"], ["wait", 20], ["snapshot"],
        ["wait", 30000], ["snapshot"],
    ])
    before, after, much_later = out["snapshots"]
    assert before["acks"] == [] and after["acks"] == ["u1"] and len(texts(after)) == 1
    assert much_later["drawn"] == [] and much_later["timers"] == 0


def test_the_report_message_logs_frames_and_lines(clean):
    out = run_page(page(clean)[2], [["message", comment("x"), "u1"], ["frames", 5],
                                    ["message", {"message": {"type": "report"}}, None]])
    assert re.fullmatch(r"display frames 5 \d+ 1 0", out["logs"][-1])


def test_minimal_page_acknowledges_comments_at_once_and_draws_nothing():
    out = run_page(MINIMAL_PAGE.read_text(encoding="utf-8"), [
        ["message", comment("x"), "u1"], ["message", STARTED, None], ["message", comment("y"), 3], ["snapshot"]])
    (snapshot,) = out["snapshots"]
    assert snapshot["acks"] == ["u1"] and snapshot["drawn"] == [] and not snapshot["frameAsked"]
