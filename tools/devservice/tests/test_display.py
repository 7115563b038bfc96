import json
import re
import shutil
import subprocess
from pathlib import Path

import pytest

HARNESS = Path(__file__).resolve().parent / "display_harness.js"


def comment(text="", **fields):
    return {"message": {"type": "comment", "content": text, **fields}, "user": {"name": "x"}}


def page(service, version="3.0.0.0"):
    status, headers, body = service.request("GET", f"/clients/{version}/monitor.html", host="static")
    return status, headers, body.decode("utf-8") if status == 200 else body


def run_page(service, steps):
    node = shutil.which("node")
    if not node:
        pytest.skip("node is not installed")
    script = re.search(r"<script>(.*?)</script>", page(service)[2], re.S).group(1)
    done = subprocess.run([node, str(HARNESS), json.dumps(steps)], input=script, capture_output=True, text=True,
                          timeout=30)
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


def test_comments_fly_with_their_colour_size_and_emoticons_and_are_acknowledged(clean):
    out = run_page(clean, [
        [comment("<b>你好</b>", color="#ff8800", size=40, emoticons=[3, 15]), "u1"],
        [{"message": {"type": "started"}, "user": {}}, None],
        [comment("plain", color="red;background:url(x)", size="huge", emoticons=["1", 0, 2.5]), "u2"],
        [comment("no uuid"), 7],
        [comment("", emoticons=[35]), "u3"],
    ])
    assert out["onmessageSet"]
    first, started, defaults, numbered, only_emoticon = out["steps"]

    # Acknowledged once on screen (after a frame), exactly once, and only for text uuids.
    assert first["acksBeforeFrame"] == 0 and first["acks"] == ["u1"]
    assert started["acks"] == ["u1"] and len(started["shown"]) == 1
    assert numbered["acks"] == ["u1", "u2"] and only_emoticon["acks"] == ["u1", "u2", "u3"]

    shown = first["shown"][0]
    assert shown["style"]["color"] == "#ff8800" and shown["style"]["fontSize"] == "40px"
    assert shown["children"][0]["text"] == "<b>你好</b>" and shown["children"][0]["children"] == []
    hrefs = [child["children"][0]["attributes"]["href"] for child in shown["children"][1:]]
    assert hrefs == ["#icon-Expression_3", "#icon-Expression_15"]
    # Enters at the right edge and leaves past the left one, linearly.
    assert shown["style"]["transform"] == "translateX(-200px)"
    assert re.fullmatch(r"transform \d+\.\d{3}s linear", shown["style"]["transition"])

    odd = defaults["shown"][1]
    assert odd["style"]["color"] == "#ffffff" and odd["style"]["fontSize"] == "28px"
    assert len(odd["children"]) == 1  # none of those emoticon ids is a number of an emoticon

    assert only_emoticon["shown"][-1]["children"][0]["tag"] == "svg"
    # Comments shown together take different lanes.
    tops = [s["style"]["top"] for s in only_emoticon["shown"]]
    assert len(set(tops)) == len(tops)
    assert out["leftAfterFlight"] == 0
