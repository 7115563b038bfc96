"""A loopback server that misbehaves on purpose, for the channel's tests.

Prints its port on the first line of standard output. Each connection reads the handshake request and
answers as the request's path says:
  /status200    answers 200 OK
  /bad-accept   answers 101 with a wrong Sec-WebSocket-Accept
  /bad-utf8     upgrades, then sends a text frame that is not UTF-8
  /too-big      upgrades, then sends the header of a 32 MiB binary frame
  /reset        upgrades, then sends half a frame and resets the connection
  /masked       upgrades, then sends a masked frame (servers must not mask)
  /split        upgrades and sends the 101 answer and a text frame "hi" one byte at a time
  /cookies      upgrades, then sends the request's Cookie header as hex bytes in a text frame ("none"
                without one). ?set=HEX adds a Set-Cookie of those bytes to the answer, ?flood=N adds N
                of them. A Cookie line longer than the service takes (8190 bytes) gets 400, as there.
"""
import base64
import hashlib
import os
import socket
import struct
import sys
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..", "scripts", "lib"))
import loopback  # noqa: E402

GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"


def read_request(connection):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = connection.recv(4096)
        if not chunk:
            return None, None
        data += chunk
    # Latin-1 keeps every byte of a header as one character.
    head = data.split(b"\r\n\r\n", 1)[0].decode("latin-1")
    lines = head.split("\r\n")
    path = lines[0].split(" ")[1]
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers[name.strip().lower()] = value.strip()
    return path, headers


def upgrade(key, accept=None):
    if accept is None:
        accept = base64.b64encode(hashlib.sha1((key + GUID).encode()).digest()).decode()
    return ("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Accept: " + accept + "\r\n\r\n").encode()


def frame(opcode, payload, mask=False):
    head = bytes([0x80 | opcode])
    length = len(payload)
    mask_bit = 0x80 if mask else 0
    if length < 126:
        head += bytes([mask_bit | length])
    elif length < 65536:
        head += bytes([mask_bit | 126]) + struct.pack("!H", length)
    else:
        head += bytes([mask_bit | 127]) + struct.pack("!Q", length)
    if mask:
        key = b"\x01\x02\x03\x04"
        payload = bytes(b ^ key[i % 4] for i, b in enumerate(payload))
        head += key
    return head + payload


def reset(connection):
    connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    connection.close()


def serve(connection):
    try:
        path, headers = read_request(connection)
        if path is None:
            return
        key = headers.get("sec-websocket-key", "")
        if path == "/status200":
            connection.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n")
        elif path == "/bad-accept":
            connection.sendall(upgrade(key, "dGhlIHNhbXBsZSBub25jZQ=="))
        elif path == "/bad-utf8":
            connection.sendall(upgrade(key) + frame(0x1, b"ok\xff\xfe"))
        elif path == "/too-big":
            connection.sendall(upgrade(key) + bytes([0x82, 127]) + struct.pack("!Q", 32 * 1024 * 1024) + b"abc")
        elif path == "/reset":
            connection.sendall(upgrade(key) + frame(0x2, b"x" * 200)[:100])
            time.sleep(0.05)
            reset(connection)
            return
        elif path == "/masked":
            connection.sendall(upgrade(key) + frame(0x1, b"masked", mask=True))
        elif path.split("?")[0] == "/cookies":
            query = urllib.parse.parse_qs(urllib.parse.urlsplit(path).query)
            cookie = headers.get("cookie")
            if cookie is not None and len("Cookie: " + cookie) > 8190:
                connection.sendall(b"HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n")
            else:
                lines = [bytes.fromhex(value) for value in query.get("set", [])]
                lines += [b"flood%d=%d; Path=/" % (i, i) for i in range(int(query.get("flood", ["0"])[0]))]
                answer = upgrade(key)[:-2] + b"".join(b"Set-Cookie: " + line + b"\r\n" for line in lines) + b"\r\n"
                seen = cookie.encode("latin-1").hex() if cookie is not None else "none"
                connection.sendall(answer + frame(0x1, seen.encode()))
        elif path == "/split":
            for byte in upgrade(key) + frame(0x1, b"hi"):
                connection.sendall(bytes([byte]))
                time.sleep(0.001)
        # Keep the connection until the client ends it.
        while connection.recv(4096):
            pass
    except OSError:
        pass
    finally:
        connection.close()


def main():
    listener = loopback.listener()
    loopback.announce(listener.getsockname()[1])
    while True:
        connection, _ = listener.accept()
        connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        threading.Thread(target=serve, args=(connection,), daemon=True).start()


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        sys.exit(0)
