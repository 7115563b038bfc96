import struct

import pytest


@pytest.mark.parametrize("host", ["web", "static"])
def test_images_are_served_with_the_answer_asked_for(clean, host):
    status, headers, body = clean.request("GET", "/images/sub/a.dds", host=host)
    assert status == 200 and body.startswith(b"DDS ")
    assert headers["Content-Type"] == "application/octet-stream" and headers["Cache-Control"] == "max-age=3600"
    status, headers, cut = clean.request(
        "GET", "/images/sub/a.dds?type=image/png&cut=4&max_age=0&cookie=k%3Dv&cors=http://x", host=host)
    assert (status, cut) == (200, b"DDS ")
    assert headers["Content-Type"] == "image/png" and headers["Cache-Control"] == "max-age=0"
    assert headers["Set-Cookie"] == "k=v" and headers["Access-Control-Allow-Origin"] == "http://x"


def test_only_files_of_the_folder_are_served(clean):
    for path in ("/images/sub", "/images/nothing.dds", "/images/../conftest.py", "/images/%2E%2E/conftest.py",
                 "/images/sub/..%2F..%2Fconftest.py"):
        assert clean.request("GET", path, host="static")[0] == 404, path


def test_redirect_and_badge(clean):
    import urllib.request

    class NoFollow(urllib.request.HTTPRedirectHandler):
        def redirect_request(self, *args):
            return None
    opener = urllib.request.build_opener(NoFollow)
    try:
        opener.open(clean.url("static", "/redirect?to=http%3A%2F%2Fh%2Fa.dds"), timeout=10)
        raise AssertionError("no redirect")
    except urllib.error.HTTPError as answer:
        assert answer.code == 302 and answer.headers["Location"] == "http://h/a.dds"
    assert clean.request("GET", "/redirect", host="static")[0] == 400

    status, _, badge = clean.request("GET", "/badges/live.tga", host="static")
    # A true-colour TGA without identifier or colour map, 32 bits, top row first.
    assert status == 200 and badge[:4] == b"\0\0\x02\0" and badge[4:6] == b"\0\0"
    width, height, depth, descriptor = struct.unpack("<HHBB", badge[12:18])
    assert len(badge) == 18 + width * height * 4 and (depth, descriptor) == (32, 0x28)
