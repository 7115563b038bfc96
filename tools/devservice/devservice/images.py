"""Images for the client's image route: files of a folder (config `image_folder`) with the answer a test
asks for, a redirect, and the display page's badge, a TGA image drawn here."""

import struct
from functools import lru_cache
from pathlib import Path

from aiohttp import web

TYPES = {".png": "image/png", ".jpg": "image/jpeg", ".jpeg": "image/jpeg", ".gif": "image/gif"}


def _inside(folder, relative):
    """The file under folder named by relative, or None when it names something outside it."""
    root = Path(folder).resolve()
    path = (root / relative).resolve()
    return path if path.is_relative_to(root) and path.is_file() else None


@lru_cache(maxsize=1)
def badge_tga(width=72, height=24):
    """A red "live" badge with rounded ends and a white dot: a 32-bit true-colour TGA, top row first."""
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, width, height, 32, 0x28)
    radius = height / 2
    pixels = bytearray()
    for y in range(height):
        for x in range(width):
            cy = y + 0.5
            cx = min(max(x + 0.5, radius), width - radius)
            inside = (x + 0.5 - cx) ** 2 + (cy - radius) ** 2 <= radius ** 2
            dot = (x + 0.5 - radius) ** 2 + (cy - radius) ** 2 <= (radius / 2.2) ** 2
            bar = radius * 1.9 <= x < width - radius * 0.8 and abs(cy - radius) <= 2
            if not inside:
                pixels += b"\0\0\0\0"
            elif dot or bar:
                pixels += b"\xff\xff\xff\xff"
            else:
                pixels += bytes((0x30, 0x30, 0xe0, 0xe6))  # blue, green, red, alpha
    return header + bytes(pixels)


def add_image_routes(app, state):
    async def image(request):
        folder = state.config.image_folder
        path = _inside(folder, request.match_info["path"]) if folder else None
        if path is None:
            raise web.HTTPNotFound(text="no such image")
        query = request.query
        headers = {"Cache-Control": f"max-age={int(query.get('max_age', '3600'))}"}
        if "cookie" in query:
            headers["Set-Cookie"] = query["cookie"]
        if "cors" in query:
            headers["Access-Control-Allow-Origin"] = query["cors"]
        body = path.read_bytes()
        if "cut" in query:
            body = body[:int(query["cut"])]
        content_type = query.get("type", TYPES.get(path.suffix.lower(), "application/octet-stream"))
        return web.Response(body=body, headers={**headers, "Content-Type": content_type})

    async def redirect(request):
        target = request.query.get("to")
        if not target:
            raise web.HTTPBadRequest(text="want ?to=")
        raise web.HTTPFound(target)

    async def badge(request):
        return web.Response(body=badge_tga(), content_type="application/octet-stream",
                            headers={"Cache-Control": "max-age=3600"})

    app.router.add_get("/images/{path:.+}", image)
    app.router.add_get("/redirect", redirect)
    app.router.add_get("/badges/live.tga", badge)
