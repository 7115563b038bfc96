"""How a loopback test server starts, for the tests and the benchmarks alike: it listens on a free port
of 127.0.0.1, prints the port on the first line of its standard output, and ends once its standard
input closes, that is once the test that started it has gone, however it ended. The C++ half is
tests/support/LoopbackProcess."""

import os
import socket
import sys
import threading


def listener(backlog: int = 16) -> socket.socket:
    """A TCP socket listening on a free loopback port."""
    listening = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listening.bind(("127.0.0.1", 0))
    listening.listen(backlog)
    return listening


def announce(port: int) -> None:
    """Prints the port for the starter, and ends this process once the starter's end of standard input
    closes."""
    print(port, flush=True)

    def watch():
        while sys.stdin.buffer.read(1):
            pass
        os._exit(0)
    threading.Thread(target=watch, daemon=True).start()
