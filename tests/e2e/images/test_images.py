"""DDS and TGA images in a remote page, through the program's image route: the real program, logged in,
shows the development service's image page (every case of the route, reported on its console)."""

import json
import os

from PIL import Image

import client
import desktop
from scene import PLAY_PAUSE, VIEWER, Program, Service, screens_in_order, settings_text

DONE = "image-cases-done"


def cases(program: Program, count: int = 1) -> dict[str, dict]:
    """The page's report of each case, once it has run them all count times (the last run's)."""
    program.wait_for_console(DONE, count=count, timeout=180)
    found = {}
    for line in program.console():
        if line.startswith("image-case "):
            result = json.loads(line[len("image-case "):])
            found[result["id"]] = result
    return found


def image_requests(service: Service, path: str, after: int = 0) -> list[dict]:
    return [r for r in service.records("request") if r["host"] == "static" and r["path"] == path and r["seq"] > after]


def start(image_folder: str, service_factory, program_factory):
    """The program logged in, its display page the image page (the service's own without a folder)."""
    service = service_factory(display_page="images", image_folder=image_folder) if image_folder else service_factory()
    client.write_settings(settings_text(username=VIEWER[0], password=VIEWER[1], auto="on"))
    program = program_factory(service)
    program.wait_for_displays([screens_in_order()[0]])
    return service, program


def test_dds_and_tga_show_with_the_events_sizes_and_pixels_a_page_expects(image_folder, service_factory, program_factory):
    service, program = start(image_folder, service_factory, program_factory)
    seen = cases(program)

    # (case, natural size, pixels readable and equal to the reference within its tolerance)
    shown = [
        ("tga-octet-stream", (200, 32), True),
        ("tga-as-png", (200, 32), True),
        ("tga-rgb-rle", (200, 32), True),
        ("dds-bgr15", (128, 128), True),
        ("dds-rgb24-mipmaps", (128, 128), True),
        ("dds-dxt1", (256, 256), True),
        ("dds-dxt5-alpha", (256, 256), True),
        ("png", (37, 23), False),
        ("jpeg", (37, 23), False),
        ("same-origin-redirect", (128, 128), True),
        ("cross-origin-cors", (128, 128), True),
        ("cookies", (128, 128), False),
        ("frame", (128, 128), True),
        ("detached", (128, 128), True),
    ]
    for name, size, compared in shown:
        result = seen[name]
        assert result["events"] == ["load"], result
        assert (result["width"], result["height"]) == size, result
        assert result["srcUnchanged"] and not result["tainted"], result
        if compared:
            assert result["withinTolerance"], result

    # Shown at their size, but another origin's pixels stay unreadable, through a redirect too.
    for name in ("cross-origin", "cross-origin-redirect-png", "cross-origin-redirect-back"):
        result = seen[name]
        assert result["events"] == ["load"] and (result["width"], result["height"]) == (128, 128), result
        assert result["tainted"], result

    # One real error event each, and no size. A DDS behind a redirect to another origin is not shown
    # (the route would show it as of the first origin).
    for name in ("missing", "dds-truncated", "tga-with-identifier", "cross-origin-redirect"):
        result = seen[name]
        assert result["events"] == ["error"] and result["width"] == 0, result
        assert result["srcUnchanged"], result

    # One request for each image, of the engine's own formats and ours alike.
    for path in ("/images/own/plain.png", "/images/own/plain.jpg", "/images/hopper.dds"):
        assert len(image_requests(service, path)) == 1, path

    # A DDS as a CSS background: the screen shows its pixels.
    screen = screens_in_order()[0]
    shown_css = desktop.screen_area(desktop.Rect(screen.x + screen.width - 128, screen.y, 128, 128))
    reference = Image.open(os.path.join(image_folder, "bgr15.png")).convert("RGB").tobytes()
    assert max(abs(a - b) for a, b in zip(shown_css, reference)) <= 2
    assert len([r for r in image_requests(service, "/images/bgr15.dds") if r["query"].get("n") == "css"]) == 1

    # Cookies both ways: the page's cookie went with the image's fetch, and the answer's came back.
    assert "image_cookie=1" in seen["cookies"]["cookie"], seen["cookies"]
    fetches = [r for r in image_requests(service, "/images/bgr15.dds") if r["query"].get("n") == "cookies"]
    assert fetches and all("page_cookie" in r["cookies"] for r in fetches), fetches
    assert "web process ended" not in program.client.stderr()


def test_a_second_visit_takes_the_images_from_the_caches(image_folder, service_factory, program_factory):
    service, program = start(image_folder, service_factory, program_factory)
    first = cases(program)
    assert first["dds-bgr15"]["events"] == ["load"], first["dds-bgr15"]
    mark = service.records()[-1]["seq"]

    # Pause and play: the display window is made again and loads the page anew.
    program.click(PLAY_PAUSE)
    program.wait_for_displays([])
    program.click(PLAY_PAUSE)
    program.wait_for_displays([screens_in_order()[0]])
    second = cases(program, count=2)
    # WebKit's cache answers the engine's own loads (the first, failed one of a DDS or TGA among them),
    # the program's cache the routed ones: none reaches the service again.
    for name in ("dds-bgr15", "tga-octet-stream", "png", "jpeg"):
        assert second[name]["events"] == ["load"], second[name]
    for path in ("/images/bgr15.dds", "/images/tga/common/200x32_rgba_tl_rle.tga", "/images/own/plain.png", "/images/own/plain.jpg"):
        again = [r for r in image_requests(service, path, after=mark) if not r["query"]]
        assert again == [], path


def test_the_display_page_shows_its_tga_badge(service_factory, program_factory):
    service, program = start("", service_factory, program_factory)
    screen = screens_in_order()[0]
    # The badge, 72 by 24 pixels 16 from the bottom-right corner: red above its white bar.
    spot = desktop.Rect(screen.x + screen.width - 88 + 40, screen.y + screen.height - 40 + 4, 1, 1)

    def red():
        r, g, b = desktop.screen_area(spot)
        return r > 150 and g < 90 and b < 90
    desktop.wait_until(red, timeout=30, message="no red badge in the corner")
    assert len(image_requests(service, "/badges/live.tga")) == 1
