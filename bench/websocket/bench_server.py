"""Loopback WebSocket server for the page WebSocket benchmark; prints its port first.

/latency/N: N text messages of 100 bytes, one a millisecond, each carrying the CLOCK_MONOTONIC time (ns)
            at which it was sent.
/burst/N:   N text messages of 100 bytes written back to back; each carries the time the burst started.
/ack/N:     N text messages of 100 bytes written back to back while the page answers each one; once the
            N-th answer has arrived, one more message "A<first> <last>" carries the CLOCK_MONOTONIC times (ns) at
            which the first and the last answer arrived.
/wall-latency/N, /wall-burst/N: the same with CLOCK_REALTIME, for pages that only have a wall clock.
"""
import base64
import hashlib
import os
import socket
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "lib"))
import loopback  # noqa: E402

GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"


def message(stamp):
    text = ("T%d " % stamp).encode()
    return bytes([0x81, 100]) + text + b"x" * (100 - len(text))


def read_exactly(connection, count, pending):
    while len(pending) < count:
        chunk = connection.recv(65536)
        if not chunk:
            return None
        pending += chunk
    return pending


def count_client_frames(connection, wanted, pending, clock, done):
    """Reads the page's masked frames until `wanted` of them arrived; stores the arrival times of the first
    and the last."""
    received = 0
    while received < wanted:
        pending = read_exactly(connection, 2, pending)
        if pending is None:
            return
        length = pending[1] & 0x7F
        header = 2
        if length == 126:
            header = 4
        elif length == 127:
            header = 10
        pending = read_exactly(connection, header + 4, pending)
        if pending is None:
            return
        if length == 126:
            length = int.from_bytes(pending[2:4], "big")
        elif length == 127:
            length = int.from_bytes(pending[2:10], "big")
        pending = read_exactly(connection, header + 4 + length, pending)
        if pending is None:
            return
        if pending[0] & 0x0F == 0x1:
            received += 1
            if received == 1:
                done.append(clock())
        pending = pending[header + 4 + length:]
    done.append(clock())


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
    if mode == "ack":
        done = []
        reader = threading.Thread(target=count_client_frames, args=(connection, count, data.split(b"\r\n\r\n", 1)[1], clock, done))
        reader.start()
        start = clock()
        connection.sendall(message(start) * count)
        reader.join()
        if done:
            text = ("A%d %d" % (done[0], done[1])).encode()
            connection.sendall(bytes([0x81, len(text)]) + text)
    elif mode == "latency":
        for _ in range(count):
            connection.sendall(message(clock()))
            time.sleep(0.001)
    else:
        start = clock()
        connection.sendall(message(start) * count)
    while connection.recv(4096):
        pass
    connection.close()


def serve_quietly(connection):
    # The client resets its connections when it closes them.
    try:
        serve(connection)
    except ConnectionResetError:
        pass


def main():
    listener = loopback.listener(4)
    loopback.announce(listener.getsockname()[1])
    while True:
        connection, _ = listener.accept()
        connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        threading.Thread(target=serve_quietly, args=(connection,), daemon=True).start()


if __name__ == "__main__":
    main()
