"""The static host: the display page at /clients/<version>/monitor.html, the same page for every version."""

from pathlib import Path

from aiohttp import web

from .http import make_recorder

PAGES = Path(__file__).resolve().parent / "pages"


def make_static_app(state):
    page = PAGES / f"{state.config.display_page}.html"

    async def monitor(request):
        # Read on every request, so that an edited page shows on the client's next open.
        return web.Response(text=page.read_text(encoding="utf-8"), content_type="text/html",
                            charset="utf-8", headers={"Cache-Control": "no-store"})

    app = web.Application(middlewares=[make_recorder(state, "static")])
    app.router.add_get(r"/clients/{version:[0-9A-Za-z._-]{1,64}}/monitor.html", monitor)
    return app
