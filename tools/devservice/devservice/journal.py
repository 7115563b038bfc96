"""What the service saw and said: an in-memory record read back as JSON lines, and the one-line log."""

import hashlib
import json
import sys
import time


def fingerprint(secret):
    """A short, stable stand-in for a secret (session id, feed token) so records can be matched up
    without the secret itself being written anywhere."""
    if not isinstance(secret, str):
        return None
    return "sha256:" + hashlib.sha256(secret.encode("utf-8", "surrogatepass")).hexdigest()[:12]


def clip(text, limit=2000):
    return text if len(text) <= limit else text[:limit] + f"...(+{len(text) - limit})"


class Journal:
    def __init__(self, log_stream=None):
        self._entries = []
        self._log = log_stream or sys.stderr

    def record(self, kind, **fields):
        entry = {"seq": len(self._entries) + 1, "time": round(time.time(), 6), "kind": kind}
        entry.update(fields)
        self._entries.append(entry)
        return entry

    def lines(self, since=0):
        for entry in self._entries[since:]:
            yield json.dumps(entry, ensure_ascii=False, separators=(",", ":")) + "\n"

    def log(self, *parts):
        stamp = time.strftime("%H:%M:%S", time.localtime()) + f".{int(time.time() * 1000) % 1000:03d}"
        line = " ".join(str(p) for p in parts).replace("\n", "\\n").replace("\r", "\\r")
        try:
            self._log.write(f"{stamp} {line}\n")
            self._log.flush()
        except (OSError, ValueError):
            pass
