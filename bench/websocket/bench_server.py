"""Loopback WebSocket server for the page WebSocket benchmark; prints its port first.

/latency/N: N text messages of 100 bytes, one a millisecond, each carrying the CLOCK_MONOTONIC time (ns)
            at which it was sent.
/burst/N:   N text messages of 100 bytes written back to back; each carries the time the burst started.
/wall-latency/N, /wall-burst/N: the same with CLOCK_REALTIME, for pages that only have a wall clock.
"""
import base64
import hashlib
import os
import socket
import sys
import threading
import time

GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"


def message(stamp):
    text = ("T%d " % stamp).encode()
    return bytes([0x81, 100]) + text + b"x" * (100 - len(text))


def serve(connection):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = connection.recv(4096)
        if not chunk:
            return
        data += chunk
    lines = data.split(b"\r\n\r\n")[0].decode("latin-1").split("\r\n")
    path = lines[0].split(" ")[1]
    key = next(line.split(":", 1)[1].strip() for line in lines[1:] if line.lower().startswith("sec-websocket-key"))
    accept = base64.b64encode(hashlib.sha1((key + GUID).encode()).digest()).decode()
    connection.sendall(("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                        "Sec-WebSocket-Accept: " + accept + "\r\n\r\n").encode())
    _, mode, count = path.split("/")
    count = int(count)
    clock = time.monotonic_ns
    if mode.startswith("wall-"):
        mode = mode[5:]
        clock = time.time_ns
    time.sleep(0.2)
    if mode == "latency":
        for _ in range(count):
            connection.sendall(message(clock()))
            time.sleep(0.001)
    else:
        start = clock()
        connection.sendall(message(start) * count)
    while connection.recv(4096):
        pass
    connection.close()


def main():
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(4)
    print(listener.getsockname()[1], flush=True)
    threading.Thread(target=lambda: (sys.stdin.buffer.read(), os._exit(0)), daemon=True).start()
    while True:
        connection, _ = listener.accept()
        connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        threading.Thread(target=serve, args=(connection,), daemon=True).start()


if __name__ == "__main__":
    main()
