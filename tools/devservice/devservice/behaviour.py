"""Faults that tests can switch on: refused, slow or malformed answers, a dropped or silent feed, a feed
that takes the session cookie alone, a feed handshake that floods the client with cookies."""

# Answers a fault can apply to: the four web endpoints the client reads, and the feed.
TARGETS = ("update", "login", "token", "qrcode", "feed")


class BehaviourError(ValueError):
    pass


def _targets(value, name):
    if value is True:
        return set(TARGETS)
    if value is False or value is None:
        return set()
    if isinstance(value, list) and all(isinstance(t, str) for t in value):
        unknown = [t for t in value if t not in TARGETS]
        if unknown:
            raise BehaviourError(f"{name}: unknown target {unknown[0]!r} (known: {', '.join(TARGETS)})")
        return set(value)
    raise BehaviourError(f"{name} must be true, false or a list of targets")


def _flag(value, name):
    if not isinstance(value, bool):
        raise BehaviourError(f"{name} must be true or false")
    return value


class Behaviour:
    def __init__(self):
        self.refuse = set()
        self.malformed = set()
        self.slow = set()
        self.slow_seconds = 0.0
        self.drop_feed = False
        self.silence = False
        self.cookie_auth = False
        self.flood_cookies = 0

    def update(self, changes):
        """Applies the given switches; the others keep their state. All or nothing: a bad value changes nothing."""
        if not isinstance(changes, dict):
            raise BehaviourError("the body must be a JSON object")
        known = {"refuse", "malformed", "slow", "slow_seconds", "drop_feed", "silence", "cookie_auth", "flood_cookies"}
        unknown = sorted(set(changes) - known)
        if unknown:
            raise BehaviourError(f"unknown switch {unknown[0]!r}")
        staged = dict(self.state())
        if "refuse" in changes:
            staged["refuse"] = _targets(changes["refuse"], "refuse")
        if "malformed" in changes:
            staged["malformed"] = _targets(changes["malformed"], "malformed")
        if "slow" in changes:
            staged["slow"] = _targets(changes["slow"], "slow")
        if "slow_seconds" in changes:
            seconds = changes["slow_seconds"]
            if isinstance(seconds, bool) or not isinstance(seconds, (int, float)) or not 0 <= seconds <= 600:
                raise BehaviourError("slow_seconds must be a number from 0 to 600")
            staged["slow_seconds"] = float(seconds)
        if "drop_feed" in changes:
            staged["drop_feed"] = _flag(changes["drop_feed"], "drop_feed")
        if "silence" in changes:
            staged["silence"] = _flag(changes["silence"], "silence")
        if "cookie_auth" in changes:
            staged["cookie_auth"] = _flag(changes["cookie_auth"], "cookie_auth")
        if "flood_cookies" in changes:
            count = changes["flood_cookies"]
            if isinstance(count, bool) or not isinstance(count, int) or not 0 <= count <= 10000:
                raise BehaviourError("flood_cookies must be a whole number from 0 to 10000")
            staged["flood_cookies"] = count
        self.refuse = set(staged["refuse"])
        self.malformed = set(staged["malformed"])
        self.slow = set(staged["slow"])
        self.slow_seconds = staged["slow_seconds"]
        self.drop_feed = staged["drop_feed"]
        self.silence = staged["silence"]
        self.cookie_auth = staged["cookie_auth"]
        self.flood_cookies = staged["flood_cookies"]

    def delay_for(self, target):
        return self.slow_seconds if target in self.slow else 0.0

    def state(self):
        return {
            "refuse": sorted(self.refuse),
            "malformed": sorted(self.malformed),
            "slow": sorted(self.slow),
            "slow_seconds": self.slow_seconds,
            "drop_feed": self.drop_feed,
            "silence": self.silence,
            "cookie_auth": self.cookie_auth,
            "flood_cookies": self.flood_cookies,
        }
