"""A loopback WebSocket server on Python's websockets, for the channel's tests.

Prints its port on the first line of standard output. The path chooses what it does:
  /echo       answers each message with the same message
  /headers    sends the request's headers as one JSON text message, then echoes
  /fragments  sends one text message in three fragments
  /ping       pings, then sends "pong seen" once the answer came
  /close      closes with 4001 "bye"
Options: --cert FILE --key FILE serve TLS.
"""
import argparse
import asyncio
import json
import ssl
import sys

import os
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..", "scripts", "lib"))
import loopback  # noqa: E402

import websockets


async def handler(websocket, path):
    path = path.split("?")[0]
    if path == "/headers":
        await websocket.send(json.dumps({name.lower(): value for name, value in websocket.request_headers.raw_items()}))
    if path == "/fragments":
        await websocket.send(["one ", "two ", "three"])
        await websocket.wait_closed()
        return
    if path == "/ping":
        waiter = await websocket.ping(b"are you there")
        await waiter
        await websocket.send("pong seen")
    if path == "/close":
        await websocket.close(4001, "bye")
        return
    try:
        async for message in websocket:
            await websocket.send(message)
    except websockets.ConnectionClosed:
        pass


def extra_headers(path, request_headers):
    path = path.split("?")[0]
    if path == "/headers":
        return [("Set-Cookie", "fresh=1; Path=/")]
    return []


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert")
    parser.add_argument("--key")
    options = parser.parse_args()
    context = None
    if options.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(options.cert, options.key)
    async with websockets.serve(handler, "127.0.0.1", 0, ssl=context, extra_headers=extra_headers,
                                compression=None) as server:
        port = server.sockets[0].getsockname()[1]
        loopback.announce(port)
        await asyncio.Future()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        sys.exit(0)
