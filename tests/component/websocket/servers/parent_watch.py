"""Shared by the test servers: a server ends when the test that started it goes away."""

import os
import sys
import threading


def exit_with_parent():
    """Ends the process once the starting test's end of standard input closes."""
    def watch():
        while sys.stdin.buffer.read(1):
            pass
        os._exit(0)
    threading.Thread(target=watch, daemon=True).start()
