"""Starts the three hosts on 127.0.0.1 and runs them until SIGINT or SIGTERM."""

import argparse
import asyncio
import json
import logging
import os
import signal
import sys
import tempfile
from pathlib import Path

from aiohttp import web

from .config import ConfigError, load_config
from .dev import add_dev_routes
from .feed import make_feed_app
from .images import add_image_routes
from .state import State
from .static import make_static_app
from .web import make_web_app

HOST = "127.0.0.1"
DEFAULT_CONFIG = Path(__file__).resolve().parent.parent / "config" / "default.json"


def parse_args(argv):
    parser = argparse.ArgumentParser(description="Local development service for the Quillorbit client.")
    port = lambda text: int(text) if text.isdigit() and int(text) < 65536 else parser.error(f"bad port {text!r}")  # noqa: E731
    parser.add_argument("--web-port", type=port, required=True, help="port of the web host (0: any free one)")
    parser.add_argument("--feed-port", type=port, required=True, help="port of the feed host (0: any free one)")
    parser.add_argument("--static-port", type=port, required=True, help="port of the static host (0: any free one)")
    parser.add_argument("--config", default=str(DEFAULT_CONFIG), help="JSON configuration (accounts, update answer)")
    parser.add_argument("--ready-file", help="where to write the chosen ports as JSON once listening")
    parser.add_argument("--log", help="append the log here instead of standard error")
    return parser.parse_args(argv)


def write_ready_file(path, ports):
    target = Path(path)
    fd, temp = tempfile.mkstemp(prefix=".ready-", dir=target.parent or ".")
    with os.fdopen(fd, "w") as f:
        json.dump(ports, f)
    os.replace(temp, target)


class _MalformedRequests(logging.Handler):
    """aiohttp answers requests it cannot parse itself (400) before any route sees them; this puts them
    into the log and the record."""

    def __init__(self, state):
        super().__init__(logging.DEBUG)
        self._state = state

    def emit(self, record):
        error = record.exc_info[1] if record.exc_info else None
        what = f"{type(error).__name__}: {error}" if error else record.getMessage()
        self._state.journal.log("http", "malformed request refused:", what)
        self._state.journal.record("bad-request", error=what)


async def serve(args, config, log_stream):
    state = State(config, log_stream)
    server_log = logging.getLogger("aiohttp.server")
    server_log.addHandler(_MalformedRequests(state))
    server_log.propagate = False
    web_app = make_web_app(state)
    add_dev_routes(web_app, state)
    static_app = make_static_app(state)
    # Both hosts serve images, so that a page of the static host has images of another origin too.
    add_image_routes(web_app, state)
    add_image_routes(static_app, state)
    apps = {"web": (web_app, args.web_port), "feed": (make_feed_app(state), args.feed_port),
            "static": (static_app, args.static_port)}
    runners, ports = [], {}
    try:
        for name, (app, port) in apps.items():
            runner = web.AppRunner(app, access_log=None, handle_signals=False)
            await runner.setup()
            runners.append(runner)
            site = web.TCPSite(runner, HOST, port, shutdown_timeout=2.0, reuse_address=True)
            await site.start()
            ports[name] = runner.addresses[0][1]
        if args.ready_file:
            write_ready_file(args.ready_file, ports)
        state.journal.log("service", "listening", json.dumps(ports))
        print("ready", flush=True)

        stop = asyncio.Event()
        loop = asyncio.get_running_loop()
        for sig in (signal.SIGINT, signal.SIGTERM):
            loop.add_signal_handler(sig, stop.set)
        await stop.wait()
        state.journal.log("service", "stopping")
    finally:
        for runner in reversed(runners):
            await runner.cleanup()


def main(argv=None):
    args = parse_args(sys.argv[1:] if argv is None else argv)
    try:
        config = load_config(args.config)
    except ConfigError as e:
        print(f"devservice: {e}", file=sys.stderr)
        return 2
    log_stream = open(args.log, "a", encoding="utf-8") if args.log else sys.stderr
    try:
        asyncio.run(serve(args, config, log_stream))
    except OSError as e:
        print(f"devservice: cannot listen: {e}", file=sys.stderr)
        return 1
    finally:
        if args.log:
            log_stream.close()
    return 0
