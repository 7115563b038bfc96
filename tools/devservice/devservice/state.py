"""The state the three hosts share."""

from .behaviour import Behaviour
from .http import redact
from .journal import Journal, fingerprint
from .sessions import Sessions


class State:
    def __init__(self, config, log_stream=None):
        self.config = config
        self.journal = Journal(log_stream)
        self.behaviour = Behaviour()
        self.sessions = Sessions(config.accounts)
        self.feed = None  # the FeedHub, set when the feed host is made

    def session_of(self, request):
        return request.cookies.get(self.config.session_cookie)

    def account_of(self, request):
        return self.sessions.account(self.session_of(request))

    def record_request(self, host, request, status, elapsed):
        """One record and one log line for an answered request. The development endpoints get the log
        line only, so that reading the record back does not grow it."""
        account = self.account_of(request)
        line = [host, request.remote, request.method, request.path_qs if "token" not in request.query
                else request.path + "?token=<hidden>", status, f"{elapsed * 1000:.1f}ms"]
        if account:
            line.append(f"account={account.username}")
        if request.get("note"):
            line.append(f"note={request['note']!r}")
        if request.get("error"):
            line.append(f"error={request['error']!r}")
        self.journal.log(*line)
        if request.path.startswith("/dev/") and host == "web":
            return
        entry = {
            "host": host,
            "method": request.method,
            "path": request.path,
            "query": redact(dict(request.query)),
            "cookies": sorted(request.cookies.keys()),
            "session": fingerprint(self.session_of(request)),
            "account": account.username if account else None,
            "status": status,
        }
        for key in ("fields", "body", "error", "note"):
            if key in request:
                entry[key] = request[key]
        if "Content-Type" in request.headers:
            entry["content_type"] = request.headers["Content-Type"]
        self.journal.record("request", **entry)
