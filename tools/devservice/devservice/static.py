"""The static host: the display page at /clients/<version>/monitor.html, the same page for every version."""

from pathlib import Path

from aiohttp import web

from .http import make_recorder

MONITOR_PAGE = Path(__file__).resolve().parent / "pages" / "monitor.html"


def make_static_app(state):
    async def monitor(request):
        # Read on every request, so that an edited page shows on the client's next open.
        return web.Response(text=MONITOR_PAGE.read_text(encoding="utf-8"), content_type="text/html",
                            charset="utf-8", headers={"Cache-Control": "no-store"})

    app = web.Application(middlewares=[make_recorder(state, "static")])
    app.router.add_get(r"/clients/{version:[0-9A-Za-z._-]{1,64}}/monitor.html", monitor)
    return app
